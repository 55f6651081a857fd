#!/usr/bin/env bash
# Installs, with apt-get, the Debian 12 packages that building, testing and running
# krvbackup need, when any is missing: cpack's Debian package needs dpkg-dev and file,
# and scdoc for its manual page; its tests run systemd-analyze (systemd), lintian, and
# man and groff (man-db); the off-site copy tests run restic and rclone, the metrics
# test promtool (prometheus). Safe to run again.
set -euo pipefail
# shellcheck source=lib.sh
. "$(dirname "$0")/lib.sh"

packages=(
    cmake g++ make pkg-config
    qt6-base-dev libgl-dev
    libgtest-dev libgmock-dev
    locales-all
    firebird-dev libfbclient2
    xvfb xauth fonts-dejavu-core x11-apps imagemagick
    dpkg-dev file systemd scdoc lintian man-db
    restic rclone prometheus
    # the mail test: a local mail system (local delivery only, no daemon needed) and `mail`
    exim4-daemon-light mailutils
)
# Only promtool is wanted from prometheus: its installation must not start the daemon.
krv_install --no-start "${packages[@]}"
