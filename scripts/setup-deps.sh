#!/usr/bin/env bash
# Installs, with apt-get, the Debian 12 packages that building, testing and running
# krvbackup need, when any is missing: cpack's Debian package needs dpkg-dev and file,
# and scdoc for its manual page; its tests run systemd-analyze (systemd), lintian, and
# man and groff (man-db); the off-site copy tests run restic and rclone, the metrics
# test promtool (prometheus). Safe to run again.
set -euo pipefail

packages=(
    cmake g++ make pkg-config
    qt6-base-dev libgl-dev
    libgtest-dev libgmock-dev
    locales-all
    firebird-dev libfbclient2
    xvfb xauth fonts-dejavu-core x11-apps imagemagick
    dpkg-dev file systemd scdoc lintian man-db
    restic rclone prometheus
)

missing=()
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
        missing+=("$p")
    fi
done
if ((${#missing[@]} == 0)); then
    exit 0
fi

sudo_cmd=()
if [[ $(id -u) -ne 0 ]]; then
    sudo_cmd=(sudo)
fi
echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update
# Only promtool is wanted from prometheus: a policy-rc.d that refuses every start keeps
# its installation from starting the daemon (invoke-rc.d and deb-systemd-invoke ask it),
# and is removed afterwards unless one was there before.
policy=/usr/sbin/policy-rc.d
if [[ ! -e $policy ]]; then
    printf '#!/bin/sh\n# Written by krvbackup scripts/setup-deps.sh while it installs packages.\nexit 101\n' |
        "${sudo_cmd[@]}" tee "$policy" >/dev/null
    trap '"${sudo_cmd[@]}" rm -f "$policy"' EXIT
    "${sudo_cmd[@]}" chmod 755 "$policy"
fi
"${sudo_cmd[@]}" apt-get install -y --no-install-recommends "${missing[@]}"
