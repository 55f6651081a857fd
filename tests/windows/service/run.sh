#!/usr/bin/env bash
# The installed Windows service against this machine's real Firebird server, under wine,
# in a fresh prefix:
#   tests/windows/service/run.sh [OUTPUT-FOLDER]
# Builds the setup program (scripts/build-windows.sh --installer, in KRV_WINDOWS_BUILD or
# build-windows/) and, into OUTPUT-FOLDER (default build-wine-service/ at the top of the
# source tree), the test-only fbclient.dll of tests/windows/bridge/ and the service query
# program of tests/windows/setup/; makes an installation on the server (an admin database
# whose register lists one company, with no schedule yet, which the pass gives the default
# one that makes a company never backed up due, and no rebuild; and its database); then
#   1. installs silently, puts "ADMINBD.inf" and fbclient.dll in the installation folder
#      and starts the service krvbackup: it runs;
#   2. sends it the run-now control: it backs the company up (the .GBK, the register's
#      row stamped, the run log's lines in Windows-1252 with CR LF; the activity in
#      "krvbackup-servicio.log" in the installation folder);
#   3. stops it: it stops, with exit code 0;
#   4. uninstalls silently: the service is gone, and the data folder (databases, backups,
#      the run log) is untouched.
# The service gets its settings (the login) from the machine's environment in the
# prefix's registry: wine's service manager gives a service that environment, neither its
# own nor the service key's Environment value. The installation's paths are rooted (/tmp/...): the Windows program
# opens them on the drive of its working folder, C:, where the prefix's C:\tmp leads to
# this machine's /tmp, and hands them to the server as they are.
# Exits 0 when every check passed, 1 when one failed, 77 when a tool is missing. Needs
# root and the server: run it under the server's lock,
#   flock /tmp/krv-firebird.lock tests/windows/service/run.sh
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../../.." && pwd)
out=${1:-$root/build-wine-service}
export KRV_WINDOWS_BUILD=${KRV_WINDOWS_BUILD:-$root/build-windows}
windows_build=$KRV_WINDOWS_BUILD

mingw=x86_64-w64-mingw32-g++-posix
for tool in makensis wine wineserver winegcc "$mingw"; do
    if ! command -v "$tool" >/dev/null; then
        echo "run.sh: $tool is missing (packages nsis, wine64, wine64-tools, libwine-dev, g++-mingw-w64-x86-64-posix)" >&2
        exit 77
    fi
done

# shellcheck source=../../../scripts/lib.sh
. "$root/scripts/lib.sh"
if [[ -z "${ISC_PASSWORD:-}" ]]; then
    # shellcheck source=../../../scripts/firebird-env.sh
    . "$root/scripts/firebird-env.sh"
fi

mkdir -p "$out"
"$root/scripts/build-windows.sh" --installer >"$out/build.log" 2>&1 || {
    cat "$out/build.log" >&2
    exit 1
}
version=$(sed -nE 's/^project\(krvbackup VERSION ([0-9.]+).*/\1/p' "$root/CMakeLists.txt")
setup=$windows_build/krvbackup-$version-setup.exe
"$root/tests/windows/bridge/build.sh" "$out/bridge" >/dev/null
"$mingw" -std=c++20 -O2 -Wall -Wextra -Werror -municode -static \
    "$root/tests/windows/setup/service-query.cpp" -o "$out/service-query.exe"

# Under /tmp, which the prefix's C:\tmp leads to.
work=$(mktemp -d /tmp/krv-wine-service.XXXXXX)
# The server (user firebird) must reach the data folder inside.
chmod 711 "$work"
export WINEPREFIX="$work/prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
cleanup() {
    if [[ -d "$WINEPREFIX" ]]; then
        wineserver -k 2>/dev/null || true
    fi
    if [[ -n "${KRV_KEEP_WORK:-}" ]]; then
        echo "run.sh: kept $work" >&2
    else
        rm -rf "$work"
    fi
}
trap cleanup EXIT

failures=0
fail() {
    echo "FAILED: $*" >&2
    failures=$((failures + 1))
}

# The installation: the register and the company's database, on the server.
data="$work/datos"
mkdir -p "$data"
chgrp firebird "$data"
chmod 2770 "$data"
{
    krv_register_sql REALIZABACKUP REALIZARESTORE
    cat <<SQL
INSERT INTO EMPRESAS (EMPRESAID, CODIGO, NOMBRE, ANOFIS, ARCHIVO, REALIZABACKUP, REALIZARESTORE)
 VALUES (1, "001", "EMPRESA UNO", "2019", "$data/EMP1.GDB", NULL, "N");
SQL
} >"$work/admin.sql"
krv_asientos_sql 200 40 'ASIENTO ' >"$work/company.sql"
"$root/scripts/firebird-create-db.sh" "$data" ADMIN.GDB "$work/admin.sql" >/dev/null
"$root/scripts/firebird-create-db.sh" "$data" EMP1.GDB "$work/company.sql" >/dev/null
mkdir -p "$data/Backups"
chgrp firebird "$data/Backups"
chmod 2770 "$data/Backups"

wine wineboot --init >"$work/wineboot.log" 2>&1 || {
    cat "$work/wineboot.log" >&2
    exit 1
}
ln -s /tmp "$WINEPREFIX/drive_c/tmp"
# The service's settings. The proofs of the backups would restore at night: not this
# test's matter.
machine='HKLM\System\CurrentControlSet\Control\Session Manager\Environment'
for setting in "ISC_USER=$ISC_USER" "ISC_PASSWORD=$ISC_PASSWORD" KRV_VERIFY_BUDGET=0; do
    wine reg add "$machine" /v "${setting%%=*}" /t REG_SZ /d "${setting#*=}" /f >/dev/null
done
wineserver -w
folder="$WINEPREFIX/drive_c/Program Files/krvbackup"

query() { wine "$out/service-query.exe" krvbackup "$@" | tr -d '\r'; }
# Waits up to a minute for the service's state line to match the pattern.
wait_state() { # wait_state PATTERN
    local i
    for ((i = 0; i < 120; i++)); do
        [[ $(query --state) =~ $1 ]] && return 0
        sleep 0.5
    done
    return 1
}

echo "== 1. install, settings, start"
wine "$setup" /S || fail "the setup program failed"
wineserver -w
cp "$out/bridge/fbclient.dll" "$folder/fbclient.dll"
printf 'SERVIDOR=localhost\r\nRUTABD=%s\r\nRUTABACKUP=%s/Backups/\r\n' "$data/ADMIN.GDB" "$data" \
    >"$folder/ADMINBD.inf"
# Wine ends the services of a prefix when its last other program has ended: a command
# interpreter waiting on its input (a pipe this script holds open) keeps the prefix up
# while the service runs.
mkfifo "$work/keeper"
wine cmd.exe <"$work/keeper" >/dev/null 2>&1 &
keeper=$!
exec 9>"$work/keeper"
[[ $(query --state) == "state=stopped"* ]] || fail "installed, the service is not stopped: $(query --state)"
query --start || fail "the service did not start"
wait_state '^state=running' || fail "the service is not running: $(query --state)"

echo "== 2. run now"
query --control 128 || fail "the run-now control was refused"
gbk=""
for ((i = 0; i < 240; i++)); do
    gbk=$(find "$data/Backups" -maxdepth 1 -name 'EMP1-*.GBK' | head -1)
    # The pass adds the schedule's columns to the register first.
    stamped=$(printf 'SET HEADING OFF;\nSELECT FECHAULTBACKUP FROM EMPRESAS;\n' |
        isql-fb -q -sql_dialect 1 "localhost:$data/ADMIN.GDB" 2>/dev/null | tr -d ' \n') || true
    [[ -n "$gbk" && -n "$stamped" && "$stamped" != "<null>" ]] && break
    sleep 0.5
done
[[ -n "$gbk" && -s "$gbk" ]] || fail "no backup of the company"
[[ -n "$stamped" && "$stamped" != "<null>" ]] || fail "the register's row is not stamped"
runlog=$(find "$data/Backups" -maxdepth 1 -name 'Log Backup KRV *.txt' | head -1)
if [[ -z "$runlog" ]]; then
    fail "no run log"
else
    grep -q $'EMPRESA UNO.*\r$' "$runlog" || fail "the run log has no line of the company ended by CR LF"
    if grep -qv $'\r$' "$runlog"; then
        fail "a run log line does not end in CR LF"
    fi
fi

# What the service wrote to its standard output: the activity, in the installation folder.
grep -q 'Inicia Backup' "$folder/krvbackup-servicio.log" ||
    fail "the service's activity is not in krvbackup-servicio.log: $(cat "$folder/krvbackup-servicio.log" 2>&1)"

echo "== 3. stop"
query --control 1 || fail "the stop control was refused"
wait_state '^state=stopped exit=0 ' || fail "the service did not stop cleanly: $(query --state)"

echo "== 4. uninstall"
kill "$keeper" 2>/dev/null || true
wait "$keeper" 2>/dev/null || true
exec 9>&-
sums=$(find "$data" -type f -exec sha256sum {} +)
wine "$folder/Uninstall.exe" /S || fail "the uninstaller failed"
wineserver -w
[[ $(query) == absent ]] || fail "the service is still registered"
[[ ! -e "$folder/krvbackup.exe" ]] || fail "krvbackup.exe is still there"
sha256sum --quiet -c <<<"$sums" || fail "the data folder was changed"

if ((failures > 0)); then
    [[ -z "${runlog:-}" ]] || iconv -f WINDOWS-1252 -t UTF-8 "$runlog" >&2 || true
    echo "run.sh: $failures check(s) failed" >&2
    exit 1
fi
echo "run.sh: every check passed"
