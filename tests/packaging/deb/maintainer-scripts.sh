#!/usr/bin/env bash
# Runs the package's maintainer scripts, as dpkg would, for installation, upgrade,
# removal and purge, on a machine that systemd runs and on one it does not, and checks
# which service commands they give: enabled on installation, started where systemd runs,
# restarted on upgrade only while the run lock /var/lib/krvbackup/krvbackup.lock is
# free, stopped on removal, forgotten on purge.
#
# Each case runs in a mount namespace of its own (unshare, as root) with empty /run and
# /var/lib, so that /run/systemd/system (systemd's sign that it runs the machine) and the
# run lock can be made there; deb-systemd-helper, deb-systemd-invoke and systemctl are
# stand-ins that write down how they were called. Nothing on this machine is touched.
#   maintainer-scripts.sh WORK    (WORK holds the package that debian-package.sh made)
set -euo pipefail

if [[ "${1:-}" == --inside ]]; then
    # Inside the namespace: --inside SYSTEMD LOCK CALLS SCRIPT ARGUMENTS...
    systemd=$2 lock=$3 calls=$4 script=$5
    shift 5
    mount -t tmpfs krv-run /run
    mount -t tmpfs krv-var-lib /var/lib
    [[ "$systemd" == yes ]] && mkdir -p /run/systemd/system
    mkdir -p /var/lib/krvbackup
    lock_file=/var/lib/krvbackup/krvbackup.lock
    case "$lock" in
    none) ;;
    free) : >"$lock_file" ;;
    held)
        # This shell holds the lock, as a run in progress would; the script does not
        # inherit the descriptor.
        exec 9>"$lock_file"
        flock 9
        ;;
    esac
    PATH="$(dirname "$calls")/bin:$PATH" sh "$script" "$@" 9>&- 2>"$calls.stderr"
    exit
fi

work=$1
shopt -s nullglob
packages=("$work"/*.deb)
((${#packages[@]} == 1)) || { echo "FAILED: no package in $work (debian_package makes it)" >&2; exit 1; }
deb=${packages[0]}
if [[ $(id -u) -ne 0 ]] || ! unshare --mount true 2>/dev/null; then
    echo "FAILED: this test needs root and mount namespaces (unshare --mount)" >&2
    exit 1
fi

cases=$(mktemp -d)
trap 'rm -rf "$cases"' EXIT
dpkg-deb -e "$deb" "$cases/control"
mkdir "$cases/bin"
for tool in deb-systemd-helper deb-systemd-invoke systemctl; do
    cat >"$cases/bin/$tool" <<EOF
#!/bin/sh
echo "$tool \$*" >>"$cases/calls"
EOF
    chmod +x "$cases/bin/$tool"
done

failures=0
fail() {
    echo "FAILED: $*" >&2
    failures=$((failures + 1))
}

# check SYSTEMD LOCK "SCRIPT ARGUMENTS" EXPECTED-CALLS...
# The stand-ins' calls must be exactly the expected ones, in order.
check() {
    local systemd=$1 lock=$2 invocation=$3
    shift 3
    local name="$invocation, systemd $systemd, run lock $lock"
    rm -f "$cases/calls" "$cases/calls.stderr"
    touch "$cases/calls"
    # shellcheck disable=SC2086
    if ! unshare --mount bash "$0" --inside "$systemd" "$lock" "$cases/calls" \
        "$cases/control/"$invocation; then
        fail "$name: the script failed: $(cat "$cases/calls.stderr")"
        return
    fi
    local expected=""
    (($# > 0)) && expected=$(printf '%s\n' "$@")
    if [[ "$(cat "$cases/calls")" != "$expected" ]]; then
        fail "$name: called
$(sed 's/^/    /' "$cases/calls")
  instead of
$(printf '    %s\n' "$@")"
    else
        echo "ok: $name"
    fi
}

enable=(
    "deb-systemd-helper unmask krvbackup.service"
    "deb-systemd-helper --quiet was-enabled krvbackup.service"
    "deb-systemd-helper enable krvbackup.service"
)

# Installation: enabled everywhere (a machine may boot systemd later), started only where
# systemd runs.
check no none "postinst configure" "${enable[@]}"
check yes none "postinst configure" "${enable[@]}" \
    "systemctl --system daemon-reload" "deb-systemd-invoke start krvbackup.service"

# Upgrade from 0.0.9-1: restarted when no run holds the lock, or when there is no lock
# file (a former version without one); left alone, with a word why, during a run.
check yes free "postinst configure 0.0.9-1" "${enable[@]}" \
    "systemctl --system daemon-reload" "deb-systemd-invoke restart krvbackup.service"
check yes none "postinst configure 0.0.9-1" "${enable[@]}" \
    "systemctl --system daemon-reload" "deb-systemd-invoke restart krvbackup.service"
check yes held "postinst configure 0.0.9-1" "${enable[@]}" \
    "systemctl --system daemon-reload"
grep -q "run is in progress" "$cases/calls.stderr" ||
    fail "an upgrade during a run does not say why the service was not restarted"
check no held "postinst configure 0.0.9-1" "${enable[@]}"

# The old package's prerm on upgrade leaves the service running; removal stops it.
check yes none "prerm upgrade 0.1.1-1"
check yes held "prerm remove" "deb-systemd-invoke stop krvbackup.service"
check no none "prerm remove"

# Removal reloads systemd; purge drops the enablement that the postinst made.
check yes none "postrm remove" "systemctl --system daemon-reload"
check no none "postrm remove"
check yes none "postrm purge" "deb-systemd-helper purge krvbackup.service"
check no none "postrm purge" "deb-systemd-helper purge krvbackup.service"
check yes none "postrm upgrade 0.1.1-1"

if ((failures > 0)); then
    echo "$failures failures" >&2
    exit 1
fi
echo "The maintainer scripts give the service commands they must."
