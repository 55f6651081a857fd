#!/usr/bin/env bash
# Installs the package on this machine with `apt-get install ./krvbackup_*.deb`, as the
# deployment guide (docs/DEPLOYMENT.md) tells an administrator to, checks that the
# program and its manual page are there and that the service is enabled and not running
# (where systemd runs the machine it starts, and does nothing until the installation has
# its settings), then removes and purges it: the environment file stays on removal and
# goes on purge, with the service's enablement; the installation folder stays with what
# it holds. Whatever happens, the package is purged at the end and the folder it made is
# removed.
# Refuses to run where krvbackup is installed or /var/lib/krvbackup exists: that is an
# installation of the program, which this test would purge.
#   install-purge.sh WORK    (WORK holds the package that debian-package.sh made)
set -euo pipefail
work=$1
shopt -s nullglob
packages=("$work"/*.deb)
((${#packages[@]} == 1)) || { echo "FAILED: no package in $work (debian_package makes it)" >&2; exit 1; }
deb=${packages[0]}

[[ $(id -u) -eq 0 ]] || { echo "FAILED: this test installs a package: it needs root" >&2; exit 1; }
installed() { dpkg-query -W -f='${Status}' krvbackup 2>/dev/null | grep -q 'install ok installed'; }
known() { dpkg-query -W -f='${Status}' krvbackup 2>/dev/null | grep -qv '^unknown ok not-installed$'; }
if known || [[ -e /var/lib/krvbackup ]]; then
    echo "FAILED: krvbackup is (or was) installed on this machine; this test would purge it." >&2
    echo "Purge it and remove /var/lib/krvbackup first, or run the test elsewhere." >&2
    exit 1
fi

failures=0
fail() {
    echo "FAILED: $*" >&2
    failures=$((failures + 1))
}
apt() {
    DEBIAN_FRONTEND=noninteractive apt-get -y -o DPkg::Lock::Timeout=600 "$@" >>"$work/apt.out" 2>&1
}
# The program's processes started from the installed file, if any.
running() {
    local proc
    for proc in /proc/[0-9]*; do
        [[ "$(readlink "$proc/exe" 2>/dev/null)" == /usr/bin/krvbackup ]] && echo "${proc#/proc/}"
    done
    return 0
}
cleanup() {
    local pid
    for pid in $(running); do
        echo "FAILED: a krvbackup process ($pid) was left running; it is ended" >&2
        kill "$pid" 2>/dev/null || true
    done
    if known; then
        apt purge krvbackup || dpkg --purge krvbackup >>"$work/apt.out" 2>&1 || true
    fi
    rm -rf /var/lib/krvbackup
}
trap cleanup EXIT
: >"$work/apt.out"

# The deployment guide's command: apt-get resolves the dependencies. The recommended Firebird
# server is left as it is on this machine.
unit_link=/etc/systemd/system/multi-user.target.wants/krvbackup.service
if ! apt install --no-install-recommends "$(realpath "$deb")"; then
    cat "$work/apt.out" >&2
    echo "FAILED: apt-get install of $deb" >&2
    exit 1
fi
installed || fail "dpkg does not list krvbackup as installed"
version_text=$(krvbackup --version) || fail "krvbackup --version failed"
[[ "$version_text" == "krvbackup $(dpkg-deb -f "$deb" Version | sed 's/-[^-]*$//')" ]] ||
    fail "krvbackup --version says '$version_text'"
[[ "$(command -v krvbackup)" == /usr/bin/krvbackup ]] || fail "krvbackup on the PATH is $(command -v krvbackup)"
page=$(man -w krvbackup) || fail "man -w krvbackup found no page"
[[ "$page" == /usr/share/man/man8/krvbackup.8.gz ]] || fail "man -w krvbackup: $page"
MANPAGER=cat MANWIDTH=80 man 8 krvbackup 2>/dev/null | grep -q '^OPTIONS' ||
    fail "man krvbackup does not show the page"
[[ "$(stat -c %a /etc/krvbackup/krvbackup.env)" == 600 ]] || fail "krvbackup.env is not mode 0600"
[[ "$(stat -c %a /var/lib/krvbackup)" == 750 ]] || fail "/var/lib/krvbackup is not mode 0750"
[[ "$(readlink "$unit_link")" == /lib/systemd/system/krvbackup.service ]] ||
    fail "the service is not enabled ($unit_link)"
[[ -z "$(running)" ]] || fail "krvbackup runs after installation, without its settings"

# Settings written by the administrator, which must outlive the package.
printf 'SERVIDOR=localhost\r\n' >/var/lib/krvbackup/ADMINBD.inf

apt remove krvbackup || fail "apt-get remove krvbackup"
[[ ! -e /usr/bin/krvbackup ]] || fail "/usr/bin/krvbackup is still there after removal"
[[ -f /etc/krvbackup/krvbackup.env ]] || fail "removal dropped the environment file"

apt purge krvbackup || fail "apt-get purge krvbackup"
known && fail "dpkg still knows krvbackup after the purge: $(dpkg-query -W -f='${Status}' krvbackup)"
[[ ! -e /etc/krvbackup ]] || fail "/etc/krvbackup is still there after the purge"
[[ ! -L "$unit_link" ]] || fail "the purge left the service enabled ($unit_link)"
[[ ! -e /var/lib/systemd/deb-systemd-helper-enabled/krvbackup.service.dsh-also ]] ||
    fail "the purge left deb-systemd-helper's record of the service"
[[ -f /var/lib/krvbackup/ADMINBD.inf ]] || fail "the purge removed the installation's settings"

if ((failures > 0)); then
    cat "$work/apt.out" >&2
    echo "$failures failures" >&2
    exit 1
fi
echo "The package installs, runs, shows its manual page, and purges cleanly."
