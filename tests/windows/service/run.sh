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
# shellcheck source=../lib.sh
. "$here/../lib.sh"
out=${1:-$root/build-wine-service}

need_tools "nsis, wine64, wine64-tools, libwine-dev, g++-mingw-w64-x86-64-posix" \
    makensis wine wineserver winegcc "$mingw"
server_login

mkdir -p "$out"
build_windows "$out/build.log" --installer
setup=$(setup_program)
"$root/tests/windows/bridge/build.sh" "$out/bridge" >/dev/null
build_service_query "$out"

# Under /tmp, which the prefix's C:\tmp leads to.
scratch_folder /tmp/krv-wine-service.XXXXXX
wine_prefix "$work/prefix"

# The installation: the register and the company's database, on the server.
data="$work/datos"
make_databases "$data" "REALIZABACKUP REALIZARESTORE" EMP1.GDB 200 'ASIENTO ' <<SQL
INSERT INTO EMPRESAS (EMPRESAID, CODIGO, NOMBRE, ANOFIS, ARCHIVO, REALIZABACKUP, REALIZARESTORE)
 VALUES (1, "001", "EMPRESA UNO", "2019", "$data/EMP1.GDB", NULL, "N");
SQL
server_folder "$data/Backups"

wine_boot "$work/wineboot.log"
ln -s /tmp "$WINEPREFIX/drive_c/tmp"
# The service's settings. The proofs of the backups would restore at night: not this
# test's matter.
machine='HKLM\System\CurrentControlSet\Control\Session Manager\Environment'
for setting in "ISC_USER=$ISC_USER" "ISC_PASSWORD=$ISC_PASSWORD" KRV_VERIFY_BUDGET=0; do
    wine reg add "$machine" /v "${setting%%=*}" /t REG_SZ /d "${setting#*=}" /f >/dev/null
done
wineserver -w
folder="$WINEPREFIX/drive_c/Program Files/krvbackup"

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
run_silent "the setup program" "$setup"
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
    stamped=$(sql_value "$data/ADMIN.GDB" 'SELECT FECHAULTBACKUP FROM EMPRESAS;' 2>/dev/null) || true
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
run_silent "the uninstaller" "$folder/Uninstall.exe"
[[ $(query) == absent ]] || fail "the service is still registered"
[[ ! -e "$folder/krvbackup.exe" ]] || fail "krvbackup.exe is still there"
sha256sum --quiet -c <<<"$sums" || fail "the data folder was changed"

if ((failures > 0)) && [[ -n "${runlog:-}" ]]; then
    iconv -f WINDOWS-1252 -t UTF-8 "$runlog" >&2 || true
fi
finish "every check passed"
