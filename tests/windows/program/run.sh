#!/usr/bin/env bash
# krvbackup.exe, the Windows build, against this machine's real Firebird server, under wine:
#   tests/windows/program/run.sh LINUX-KRVBACKUP [OUTPUT-FOLDER]
# Builds krvbackup.exe (scripts/build-windows.sh, in KRV_WINDOWS_BUILD or build-windows/),
# the test-only fbclient.dll of tests/windows/bridge/ and the stand-in guardian service of
# tests/win32/StandInService.cpp into OUTPUT-FOLDER (default build-wine-program/). Then
# makes one sample installation twice at the same place, with the same register: an admin
# database whose EMPRESAS lists "001" "Compañía Andina" (the ñ and í as Windows-1252
# bytes, as a Windows program writes them; current fiscal year, so --run-now rebuilds it)
# and "002" (2019, backed up only), each with its own database.
#   1. LINUX-KRVBACKUP --run-now there: the Linux build, the reference (its rebuild stops
#      and starts the real database service, as the Linux program tests do);
#   2. krvbackup.exe --run-now under wine in a fresh prefix, the installation made anew:
#      the program and fbclient.dll in the installation folder, a "gfixonline.Bat" that
#      cmd.exe runs, and the database service of the Windows build,
#      "FirebirdGuardianDefaultInstance": a stand-in registered in the prefix's service
#      manager (the real server keeps running; see below).
# and checks that the Windows run backed up both companies (the .GBK files, the rows
# stamped), rebuilt the first (the rebuilt file at the database's path, the former one
# under its dated copy name, online, the same rows, the row stamped), stopped and started
# the stand-in twice and left it running, ran the batch file with the restored file, and
# wrote the same run-log lines as the Linux build (time stamps, the minutes in file names
# and the form of the paths aside) in Windows-1252 with CR LF line ends. Then that
# krvbackup.exe lists the second company's backup (--list), restores it beside its
# database (--restore) and in its place (--in-place --yes: the backup's rows at the path,
# the former database with a later row under its copy name), without stopping the
# stand-in.
# Exits 0 when all of that holds, 1 otherwise, 77 when wine, winegcc or mingw-w64 is
# missing. Needs root and the server: run it under the server's lock,
#   flock /tmp/krv-firebird.lock tests/windows/program/run.sh build/krvbackup
# KRV_KEEP_WORK=1 keeps the scratch folder (installation, prefix, outputs) for a look.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=../lib.sh
. "$here/../lib.sh"
linux_program=$(realpath "${1:?usage: $0 LINUX-KRVBACKUP [OUTPUT-FOLDER]}")
out=${2:-$root/build-wine-program}

need_tools "wine64, wine64-tools, libwine-dev, g++-mingw-w64-x86-64-posix" wine winegcc "$mingw"
[[ -x "$linux_program" ]] || { echo "run.sh: no program at $linux_program" >&2; exit 1; }
server_login

mkdir -p "$out"
build_windows "$out/build-windows.log"
"$root/tests/windows/bridge/build.sh" "$out/bridge" >/dev/null
windows_program "$root/tests/win32/StandInService.cpp" "$out/standin-service.exe"

scratch_folder "${TMPDIR:-/tmp}/krv-wine-program.XXXXXX"
wine_prefix "$work/prefix"

install="$work/instalacion"
data="$work/datos"
year=$(date +%Y)
# The first name as a Windows program writes it: Windows-1252 bytes (ñ F1, í ED) in a
# column without a character set (NONE, as the accounting system makes EMPRESAS); isql
# would drop such bytes of its input, so they are given as a binary literal.
company1="\"Compa\" || x'F1ED' || \"a Andina\""
company2='"TRANSPORTES DEL VALLE"'

# Makes the installation anew: $1 is the batch file's text.
make_installation() {
    rm -rf "$install" "$data"
    mkdir -m 0755 "$install"
    make_databases "$data" REALIZARESTORE EMPRESA1.GDB 300 'ASIENTO ' \
        EMPRESA2.GDB 200 'MOVIMIENTO ' <<SQL
INSERT INTO EMPRESAS VALUES (1, "001", $company1, "900123456-1", "$year", "${year}01",
 "$data/EMPRESA1.GDB", "N", NULL, "N");
INSERT INTO EMPRESAS VALUES (2, "002", $company2, "800654321-7", "2019", "201912",
 "$data/EMPRESA2.GDB", "N", NULL, "N");
SQL
    # The backup folder, which the server writes: on Windows the server's account is given
    # the right to write it; here the server's group, as the Linux program makes it. (A
    # folder that wine makes is the Unix user's alone.)
    server_folder "$work/Backups"
    # Unix paths: the Linux program's own; the Windows program opens the same files through
    # wine's drive Z: (a rooted path is on the drive of its working folder, Z:) and hands
    # them to the server as they are, as localhost:/path. The files a rebuild resolves it
    # names by drive paths (Z:\...), as on Windows; fbclient.dll gives those to the server
    # as the Unix paths they are (tests/windows/bridge/README.md).
    printf 'SERVIDOR=localhost\nRUTABD=%s\nRUTABACKUP=%s/Backups/\n' "$data/ADMIN.GDB" "$work" \
        >"$install/ADMINBD.inf"
    printf '%s' "$1" >"$install/gfixonline.Bat"
    chmod 0755 "$install/gfixonline.Bat"
}

# The run log's lines as text to compare: UTF-8, LF, without the time stamp before each
# line, the minutes of file names ("-yyyymmdd-HHmm") and the paths' form ("Z:\\x\\y" is
# "/x/y") set aside.
comparable() {
    iconv -f "$1" -t UTF-8 "$2" | tr -d '\r' |
        perl -pe 's{^\d\d?/\d\d?/\d{2,4} - \d\d?:\d\d:\d\d(?: [AP]M)? }{};
                  s{-\d{8}-\d{4}}{-STAMP}g;
                  s{Z:((?:\\[^\\\s]+)+)}{$1 =~ tr|\\|/|r}ge'
}

# Waits, when less than 20 seconds of the minute are left, for the next one: a run makes
# its backups and its rebuild's backup in one minute, so that both runs name their files
# alike (the rebuild's backup in the same minute as the pass's gets the name "...-2.GBK").
fresh_minute() {
    local second
    second=$(date +%S)
    if ((10#$second >= 40)); then
        sleep $((61 - 10#$second))
    fi
}

# The name of a file of this machine on the prefix's drive Z:.
windows_path() {
    local path=$1
    printf 'Z:%s' "${path//\//\\}"
}

pass() { echo "ok: $*"; }
# check WHAT DETAIL TEST...: passes WHAT when the test holds, otherwise fails with DETAIL.
check() {
    local what=$1 detail=$2
    shift 2
    if "$@"; then
        pass "$what"
    else
        fail "$what: $detail"
    fi
}

runlog_name="Log Backup KRV $(date +%Y%m).txt"
export KRV_BATCH_PAUSE=1 KRV_VERIFY_BUDGET=0

# 1. The reference: the Linux build, its batch file a shell script.
make_installation $'#!/bin/sh\necho "$1" >>gfixonline.log\n'
status=0
fresh_minute
(cd "$install" && "$linux_program" --run-now) >"$work/linux.out" 2>&1 || status=$?
if ((status != 0)); then
    cat "$work/linux.out" >&2
    fail "the Linux run exited with $status"
fi
cp "$work/Backups/$runlog_name" "$work/linux-runlog.txt" 2>/dev/null ||
    fail "the Linux run wrote no run log"

# 2. The Windows build under wine, on the same installation made anew.
rm -rf "$work/Backups"
make_installation $'@echo off\r\necho %~1>>gfixonline.log\r\nexit /b 0\r\n'
cp "$windows_build/krvbackup.exe" "$out/bridge/fbclient.dll" "$install/"
before=$(stat -c %i "$data/EMPRESA1.GDB")
wine_boot "$work/wineboot.log"
# From here the prefix's wineserver stays until the end (cleanup ends it): were it to end
# between the programs below, the prefix's service manager and the stand-in would end
# with it. The one of wineboot ends first.
"$wineserver" -w
"$wineserver" -p
# The database service of the Windows build. The real server keeps running on Linux
# through all of this; the stand-in only stands where Firebird's guardian service would
# be: a real service of the prefix's service manager, which the program stops and starts
# around the swap (through the pending steps of its "steps" mode) as it would the guardian.
standin=$(windows_path "$out/standin-service.exe")
# It writes each state it reaches into standin.log: started by sc below, then stopped and
# started twice by the rebuild (before the freeze and around the swap).
services=$(windows_path "$work/standin.log")
wine sc create FirebirdGuardianDefaultInstance binpath= "\"$standin\" steps \"$services\"" \
    >"$work/sc.log" 2>&1 || { cat "$work/sc.log" >&2; exit 1; }
# Right after the prefix is made, its service manager may still refuse starts for a moment
# ("the service database is locked").
started=0
for _ in 1 2 3 4 5 6 7 8 9 10; do
    if wine sc start FirebirdGuardianDefaultInstance >>"$work/sc.log" 2>&1; then
        started=1
        break
    fi
    sleep 1
done
((started)) || { cat "$work/sc.log" >&2; exit 1; }
# sc returns while the stand-in is still START_PENDING; the run begins once it runs, as
# the guardian does when a machine has started.
for _ in $(seq 50); do
    wine sc query FirebirdGuardianDefaultInstance 2>/dev/null | grep -q 'STATE.*RUNNING' && break
    sleep 0.2
done
status=0
fresh_minute
(cd "$install" && timeout 300 wine krvbackup.exe --run-now) >"$work/windows.out" 2>&1 || status=$?
tr -d '\r' <"$work/windows.out"
if ((status != 0)); then
    fail "krvbackup.exe exited with $status"
fi
service=$(wine sc query FirebirdGuardianDefaultInstance 2>/dev/null | tr -d '\r' | grep STATE || true)
check "the guardian's stand-in runs again" "$service" grep -q RUNNING <<<"$service"
states=$(tr -d '\r' <"$work/standin.log" 2>/dev/null | paste -sd ' ' - || true)
check "the program stopped and started the guardian's stand-in twice" "its states: $states" \
    test "$states" = "running stopped running stopped running"

# (a) Both companies backed up, and their rows stamped.
for company in EMPRESA1 EMPRESA2; do
    if compgen -G "$work/Backups/$company-*.GBK" >/dev/null; then
        pass "$company backed up: $(cd "$work/Backups" && echo "$company"-*.GBK)"
    else
        fail "no backup of $company in $work/Backups"
    fi
done
stamped=$(sql_value "$data/ADMIN.GDB" \
    "SELECT COUNT(*) FROM EMPRESAS WHERE FECHAULTBACKUP >= CAST('TODAY' AS TIMESTAMP) AND HORAULTBACKUP IS NOT NULL;")
check "both rows stamped as backed up today" "$stamped stamped" test "$stamped" = 2

# (b) The first company rebuilt: the rebuilt file in place, the former under its copy name.
copies=("$data"/EMPRESA1Copia-*.GDB)
if [[ -e "${copies[0]}" && "$(stat -c %i "${copies[0]}")" == "$before" ]]; then
    pass "the former database kept as ${copies[0]##*/}"
else
    fail "no former EMPRESA1 under its copy name: $(ls "$data")"
fi
check "EMPRESA1.GDB is the rebuilt file" "still the former one" \
    test "$(stat -c %i "$data/EMPRESA1.GDB")" != "$before"
compgen -G "$data/*Restore-*" >/dev/null && fail "a restore file was left: $(ls "$data")"
rows=$(sql_value "$data/EMPRESA1.GDB" \
    "SELECT COUNT(*) || ' ' || CAST(SUM(ID) AS INTEGER) || ' ' || MAX(DETALLE) FROM ASIENTOS;")
check "EMPRESA1.GDB online with its 300 rows" "rows $rows" test "$rows" = "300 44850 ASIENTO 99"
restored=$(sql_value "$data/ADMIN.GDB" \
    "SELECT COUNT(*) FROM EMPRESAS WHERE CODIGO = '001' AND FECHAULTRESTORE >= CAST('TODAY' AS TIMESTAMP);")
check "the row of 001 stamped as rebuilt today" "$restored stamped" test "$restored" = 1
# The batch file, run by cmd.exe, got the restored file by its Windows name.
if grep -qE '^Z:\\.*\\EMPRESA1Restore-[0-9]{8}-[0-9]{4}\.GDB' "$install/gfixonline.log" 2>/dev/null; then
    pass "gfixonline.Bat ran with $(head -1 "$install/gfixonline.log" | tr -d '\r')"
else
    fail "gfixonline.Bat did not run with the restored file"
fi

# (c) The run log: Windows-1252 with CR LF, the same lines as the Linux build's.
log="$work/Backups/$runlog_name"
if [[ ! -s "$log" ]]; then
    fail "krvbackup.exe wrote no run log"
else
    lines=$(wc -l <"$log")
    crlf=$(grep -c $'\r$' "$log" || true)
    check "the run log's $lines lines end with CR LF" "$crlf of them do" \
        test "$lines" -gt 0 -a "$lines" = "$crlf"
    if LC_ALL=C grep -q $'Compa\xf1\xeda' "$log"; then
        pass "the run log names Compa\\xf1\\xeda Andina in Windows-1252"
    else
        fail "no Windows-1252 \"Compañía\" in the run log"
    fi
    if [[ -s "$work/linux-runlog.txt" ]]; then
        comparable UTF-8 "$work/linux-runlog.txt" >"$work/linux.lines"
        comparable WINDOWS-1252 "$log" >"$work/windows.lines"
        if diff -u "$work/linux.lines" "$work/windows.lines"; then
            pass "the run log's $(wc -l <"$work/windows.lines") lines are the Linux build's"
        else
            fail "the run logs differ (above: - Linux, + Windows)"
        fi
    fi
fi

# (d) Getting a company back with the Windows build: the list of 002's backups, the
# backup restored beside its database and proved, then put in place of it (the former
# database kept under its copy name); neither stops the guardian's stand-in.
states_before=$(tr -d '\r' <"$work/standin.log" 2>/dev/null | wc -l)
status=0
(cd "$install" && timeout 120 wine krvbackup.exe --list 002) >"$work/list.out" 2>&1 || status=$?
listed=$(tr -d '\r' <"$work/list.out")
check "krvbackup.exe --list 002 names its backup" "exit $status: $listed" \
    test "$status" = 0 -a -n "$(grep -E 'EMPRESA2-[0-9]{8}-[0-9]{4}\.GBK' <<<"$listed")"
status=0
(cd "$install" && timeout 300 wine krvbackup.exe --restore 002) >"$work/restore.out" 2>&1 ||
    status=$?
restored=$(tr -d '\r' <"$work/restore.out")
check "krvbackup.exe --restore 002 made and proved its file" "exit $status: $restored" \
    test "$status" = 0
recovered=("$data"/EMPRESA2Recuperada-*.GDB)
if [[ -e "${recovered[0]}" ]]; then
    rows=$(sql_value "${recovered[0]}" "SELECT COUNT(*) FROM ASIENTOS;")
    check "${recovered[0]##*/} online beside EMPRESA2.GDB with its 200 rows" "rows $rows" \
        test "$rows" = 200
else
    fail "no Recuperada file of EMPRESA2 in $data: $(ls "$data")"
fi
sql_value "$data/EMPRESA2.GDB" "INSERT INTO ASIENTOS VALUES (1000, 'DESPUES'); COMMIT;" >/dev/null
former=$(stat -c %i "$data/EMPRESA2.GDB")
status=0
(cd "$install" && timeout 300 wine krvbackup.exe --restore 002 --in-place --yes) \
    >"$work/inplace.out" 2>&1 || status=$?
inplace=$(tr -d '\r' <"$work/inplace.out")
check "krvbackup.exe --restore 002 --in-place --yes put the backup in place" \
    "exit $status: $inplace" test "$status" = 0
rows=$(sql_value "$data/EMPRESA2.GDB" "SELECT COUNT(*) FROM ASIENTOS;")
check "EMPRESA2.GDB online with the backup's 200 rows" "rows $rows" test "$rows" = 200
copies=("$data"/EMPRESA2Copia-*.GDB)
if [[ -e "${copies[0]}" && "$(stat -c %i "${copies[0]}")" == "$former" ]]; then
    rows=$(sql_value "${copies[0]}" "SELECT COUNT(*) FROM ASIENTOS;")
    check "the former EMPRESA2 kept online as ${copies[0]##*/} with the later row" "rows $rows" \
        test "$rows" = 201
else
    fail "no former EMPRESA2 under its copy name: $(ls "$data")"
fi
compgen -G "$install/*.journal" >/dev/null && fail "a journal was left: $(ls "$install")"
states_after=$(tr -d '\r' <"$work/standin.log" 2>/dev/null | wc -l)
check "the guardian's stand-in was neither stopped nor started" \
    "$states_before states before, $states_after after" test "$states_before" = "$states_after"

if ((failures > 0)); then
    # What the runs wrote, for the failures above.
    for file in "$work/linux.out" "$work/linux-runlog.txt" "$work/restore.out" "$work/inplace.out"; do
        [[ ! -e "$file" ]] || { echo "--- $file"; tr -d '\r' <"$file"; } >&2
    done
    [[ ! -e "$log" ]] || { echo "--- $log"; iconv -f WINDOWS-1252 -t UTF-8 "$log" | tr -d '\r'; } >&2
fi
finish "krvbackup.exe backed up and rebuilt against the server as the Linux build did"
