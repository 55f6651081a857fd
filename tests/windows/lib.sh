# shellcheck shell=bash
# Sourced by the tests of the Windows build under wine (setup/, program/ and service/
# run.sh): what they share, said once. It brings scripts/lib.sh and sets `root` (the
# source tree), `windows_build` (KRV_WINDOWS_BUILD, exported; build-windows/ by
# default), `mingw` (the cross compiler), `wineserver` and `failures` (0); at the exit it
# ends the wineserver of the prefix that wine_prefix made and removes the folder of
# scratch_folder.
#   need_tools PACKAGES TOOL...  exits 77 (CTest reports the test as skipped), naming
#                                PACKAGES, when a TOOL is missing
#   build_windows LOG [OPTION...]
#                                scripts/build-windows.sh [OPTION...] in $windows_build,
#                                its output in LOG, shown when it fails (the test ends)
#   setup_program                prints the path of the setup program that
#                                build_windows LOG --installer built
#   windows_program SOURCE EXE   builds a small Windows program of one source file
#   build_service_query FOLDER   builds the service query program of setup/ into FOLDER,
#                                for `query`
#   query [OPTION...]            runs it on the service krvbackup: its "key=value" lines
#                                (or "absent"; see service-query.cpp), without CR
#   scratch_folder TEMPLATE      sets `work` to a new folder (mktemp -d TEMPLATE) that the
#                                server (user firebird) can reach into; removed at the
#                                exit unless KRV_KEEP_WORK is set
#   wine_prefix PREFIX           exports the prefix for wine, debug output off and no Mono
#                                or Gecko (no test needs them, and wine would ask for
#                                them); a prefix left at PREFIX is removed, its
#                                wineserver ended first
#   wine_boot LOG                makes the prefix (wineboot --init), its output in LOG,
#                                shown when it fails (the test ends)
#   run_silent WHAT PROGRAM      runs a setup program or an uninstaller silently (/S),
#                                then waits for every process of the prefix (the
#                                uninstaller runs from a copy of itself that it leaves
#                                running); a failure is a failed check
#   server_login                 the server's login in the environment
#                                (scripts/firebird-env.sh), unless ISC_PASSWORD is set
#   server_folder FOLDER         makes FOLDER for the server's group (mode 2770)
#   make_databases DATA COLUMNS [DATABASE ROWS PREFIX]...
#                                makes through the server DATA/ADMIN.GDB, the company
#                                register (krv_register_sql with the schedule columns
#                                COLUMNS, one word, separated by blanks) with the rows
#                                of the INSERT statements read from standard input, and
#                                each company DATABASE with the ASIENTOS of
#                                krv_asientos_sql ROWS 40 PREFIX; the SQL files go to
#                                $work
#   sql_value DATABASE SQL       one value of a database, through the server
#   fail WHAT                    notes a failed check
#   finish MESSAGE               exits 1 when a check failed, else says MESSAGE
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
export KRV_WINDOWS_BUILD=${KRV_WINDOWS_BUILD:-$root/build-windows}
windows_build=$KRV_WINDOWS_BUILD
mingw=x86_64-w64-mingw32-g++-posix
wineserver=$(command -v wineserver || echo /usr/lib/wine/wineserver)
failures=0
# What wine_prefix and scratch_folder made, for the clean-up at the exit.
wine_prefix_made=""
work=""

# shellcheck source=../../scripts/lib.sh
. "$root/scripts/lib.sh"

wine_cleanup() {
    if [[ -n "$wine_prefix_made" && -d "$wine_prefix_made" ]]; then
        # A service keeps the prefix's wineserver alive: end that wineserver.
        "$wineserver" -k 2>/dev/null || true
    fi
    if [[ -n "$work" ]]; then
        if [[ -n "${KRV_KEEP_WORK:-}" ]]; then
            echo "run.sh: kept $work" >&2
        else
            rm -rf "$work"
        fi
    fi
}
trap wine_cleanup EXIT

need_tools() {
    local packages=$1 tool
    shift
    for tool in "$@"; do
        if ! command -v "$tool" >/dev/null; then
            echo "run.sh: $tool is missing (packages $packages)" >&2
            exit 77
        fi
    done
}

build_windows() {
    local log=$1
    shift
    mkdir -p "$(dirname "$log")"
    "$root/scripts/build-windows.sh" "$@" >"$log" 2>&1 || {
        cat "$log" >&2
        exit 1
    }
}

setup_program() {
    local version
    version=$(sed -nE 's/^project\(krvbackup VERSION ([0-9.]+).*/\1/p' "$root/CMakeLists.txt")
    echo "$windows_build/krvbackup-$version-setup.exe"
}

windows_program() {
    "$mingw" -std=c++20 -O2 -Wall -Wextra -Wshadow -Wconversion -Werror -municode -static \
        "$1" -o "$2"
}

service_query=""
build_service_query() {
    service_query=$1/service-query.exe
    windows_program "$root/tests/windows/setup/service-query.cpp" "$service_query"
}

query() { wine "$service_query" krvbackup "$@" | tr -d '\r'; }

scratch_folder() {
    work=$(mktemp -d "$1")
    chmod 711 "$work"
}

wine_prefix() {
    export WINEPREFIX=$1 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
    if [[ -d "$WINEPREFIX" ]]; then
        "$wineserver" -k 2>/dev/null || true
        rm -rf "$WINEPREFIX"
    fi
    wine_prefix_made=$WINEPREFIX
}

wine_boot() {
    wine wineboot --init >"$1" 2>&1 || {
        cat "$1" >&2
        exit 1
    }
}

run_silent() {
    local status=0
    wine "$2" /S || status=$?
    "$wineserver" -w
    ((status == 0)) || fail "$1 exited with status $status"
}

server_login() {
    if [[ -z "${ISC_PASSWORD:-}" ]]; then
        # shellcheck source=../../scripts/firebird-env.sh
        . "$root/scripts/firebird-env.sh"
    fi
}

server_folder() {
    mkdir -p "$1"
    chgrp firebird "$1"
    chmod 2770 "$1"
}

make_databases() {
    local data=$1 columns
    read -ra columns <<<"$2"
    shift 2
    server_folder "$data"
    {
        krv_register_sql "${columns[@]}"
        cat
    } >"$work/admin.sql"
    "$root/scripts/firebird-create-db.sh" "$data" ADMIN.GDB "$work/admin.sql" >/dev/null
    while (($# >= 3)); do
        krv_asientos_sql "$2" 40 "$3" >"$work/$1.sql"
        "$root/scripts/firebird-create-db.sh" "$data" "$1" "$work/$1.sql" >/dev/null
        shift 3
    done
}

sql_value() {
    printf 'SET HEADING OFF;\n%s\n' "$2" | isql-fb -q -sql_dialect 1 "localhost:$1" | tr -s ' \n' ' ' |
        sed 's/^ //; s/ $//'
}

fail() {
    echo "FAILED: $*" >&2
    failures=$((failures + 1))
}

finish() {
    if ((failures > 0)); then
        echo "run.sh: $failures check(s) failed" >&2
        exit 1
    fi
    echo "run.sh: $1"
}
