#!/usr/bin/env bash
# The Windows setup program end to end, under wine, in a fresh prefix:
#   tests/windows/setup/run.sh [OUTPUT-FOLDER]
# Builds it (scripts/build-windows.sh --installer, in KRV_WINDOWS_BUILD or build-windows/)
# and, into OUTPUT-FOLDER (default build-windows-setup/ at the top of the source tree), a
# small Windows program that reads a service's entry from the service manager
# (service-query.cpp), then
#   1. installs silently (/S): the files in Program Files\krvbackup (the README's guides
#      in its docs folder), no "ADMINBD.inf"; the service krvbackup: its own process,
#      "<folder>\krvbackup.exe" --headless, started on demand, as LocalSystem, depending
#      on nothing, with a description; its registry key readable by SYSTEM and the
#      Administrators alone;
#   2. installs again over it: the setup succeeds, the entry is the same, and a start type
#      an administrator set (automatic) is kept;
#   3. plants what an administrator and the program leave (ADMINBD.inf and the lock in the
#      installation folder, a database and a backup in the data folder C:\Datos KRV) and
#      uninstalls silently: the service is gone, so are the installed files; the planted
#      ones are untouched and the folder that holds them stays;
#   4. installs and uninstalls with nothing planted: the folder goes too.
# Exits 0 when every check passed, 1 when one failed, 77 when a tool is missing (CTest
# reports the test as skipped).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=../lib.sh
. "$here/../lib.sh"
out=${1:-$root/build-windows-setup}

need_tools "nsis, wine64, g++-mingw-w64-x86-64-posix" makensis wine wineserver "$mingw"

mkdir -p "$out"
build_windows "$out/build.log" --installer
setup=$(setup_program)
build_service_query "$out"

wine_prefix "$out/prefix"
wine_boot "$out/wineboot.log"
wineserver -w

drive=$WINEPREFIX/drive_c
folder="$drive/Program Files/krvbackup"
data="$drive/Datos KRV"
guides=(docs/OPERATOR.md docs/DEPLOYMENT.md docs/WINDOWS.md docs/CYCLE.md docs/DEVELOPMENT.md
    docs/ARCHITECTURE.md)
installed=(krvbackup.exe README.md LICENSE ADMINBD.inf.example "${guides[@]}" Uninstall.exe)

expect_entry() { # expect_entry WHEN START
    local entry expected
    entry=$(query)
    expected="binary=\"C:\\Program Files\\krvbackup\\krvbackup.exe\" --headless
type=own
start=$2
account=LocalSystem
dependencies="
    if [[ $(grep -v '^description=\|^key=' <<<"$entry") != "$expected" ]]; then
        fail "$1: the service's entry is
$entry
expected
$expected"
    fi
    grep -q '^description=..*ADMINBD.inf' <<<"$entry" || fail "$1: no description: $entry"

}
expect_installed() { # expect_installed WHEN
    local file
    for file in "${installed[@]}"; do
        [[ -f "$folder/$file" ]] || fail "$1: $file not installed"
    done
    for file in LICENSE README.md "${guides[@]}"; do
        cmp -s "$root/$file" "$folder/$file" || fail "$1: $file is not the repository's"
    done
    # The example is read as settings are: it holds the three keys and no password.
    grep -q '^RUTABD=' "$folder/ADMINBD.inf.example" || fail "$1: the example has no RUTABD="
    if grep -qi 'password=\|ISC_PASSWORD=' "$folder/ADMINBD.inf.example"; then
        fail "$1: the example holds a password"
    fi
}

echo "== 1. install"
run_silent "the setup program" "$setup"
expect_installed "install"
[[ ! -e "$folder/ADMINBD.inf" ]] || fail "install: ADMINBD.inf was written"
expect_entry "install" demand

echo "== 1b. the service's key"
# Its Environment value may hold the password: the registration leaves the key readable
# by SYSTEM and the Administrators alone. Wine keeps a key's access list only while its
# wineserver runs (its registry files hold none), so the registration is made again and
# looked at within one wineserver (kept running meanwhile), and wine shows the list
# without its flags.
wineserver -k 2>/dev/null || true
wineserver -w
wineserver -p
wine 'C:\Program Files\krvbackup\krvbackup.exe' --install-service >/dev/null ||
    fail "--install-service again failed"
key=$(query | grep '^key=' || true)
grep -qxE 'key=D:(PAI)?\(A;CI;KA;;;SY\)\(A;CI;KA;;;BA\)' <<<"$key" ||
    fail "the service's key is not readable by SYSTEM and the Administrators alone: $key"
wineserver -k
wineserver -w

echo "== 2. install over the installation"
query --start-auto >/dev/null || fail "the start type not changed"
expect_entry "start type changed" auto
run_silent "the setup program, again" "$setup"
expect_installed "install again"
expect_entry "install again" auto

echo "== 3. uninstall beside an administrator's files"
printf 'SERVIDOR=localhost\r\nRUTABD=C:\\Datos KRV\\ADMIN.GDB\r\n' >"$folder/ADMINBD.inf"
printf 'lock' >"$folder/krvbackup.lock"
mkdir -p "$data/Backups"
printf 'database' >"$data/ADMIN.GDB"
printf 'backup' >"$data/Backups/EMPRESA1-20260101-0100.GBK"
planted=("$folder/ADMINBD.inf" "$folder/krvbackup.lock" "$data/ADMIN.GDB"
    "$data/Backups/EMPRESA1-20260101-0100.GBK")
sums=$(sha256sum "${planted[@]}")
run_silent "the uninstaller" "$folder/Uninstall.exe"
[[ $(query) == absent ]] || fail "uninstall: the service is still registered: $(query)"
for file in "${installed[@]}"; do
    [[ ! -e "$folder/$file" ]] || fail "uninstall: $file is still there"
done
sha256sum --quiet -c <<<"$sums" || fail "uninstall: a planted file was changed or removed"

echo "== 4. install and uninstall, nothing planted"
# What was planted, and the activity file of the service, which wine started at the
# prefix's next start once step 2 made it automatic (a log: the uninstaller leaves it).
rm -f "$folder/ADMINBD.inf" "$folder/krvbackup.lock" "$folder/krvbackup-servicio.log"
run_silent "the setup program, a third time" "$setup"
expect_entry "install a third time" demand
run_silent "the uninstaller, again" "$folder/Uninstall.exe"
[[ $(query) == absent ]] || fail "second uninstall: the service is still registered"
[[ ! -e "$folder" ]] || fail "second uninstall: the empty folder is still there: $(ls -A "$folder")"
[[ -f "$data/ADMIN.GDB" ]] || fail "second uninstall: the data folder was touched"

finish "every check passed"
