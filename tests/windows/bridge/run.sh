#!/usr/bin/env bash
# Builds the test-only fbclient.dll and its check program (build.sh), makes a database
# from bridge.sql on the real Firebird server and runs the check under wine in a fresh
# prefix: a Windows program that loads fbclient.dll and works with the server through it.
#   tests/windows/bridge/run.sh [BUILD-FOLDER]
# BUILD-FOLDER as for build.sh. Exits 0 when every check passed, 1 when one failed,
# 77 when wine or a compiler is missing. It uses the shared server, so run it under the
# server's lock:   flock /tmp/krv-firebird.lock tests/windows/bridge/run.sh
# Needs root (the database's folder is given to the server's group) and the login of
# scripts/firebird-env.sh.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../../.." && pwd)
out=${1:-$root/build-wine-bridge}

"$here/build.sh" "$out"
if ! command -v wine >/dev/null; then
    echo "run.sh: wine is missing (package wine64)" >&2
    exit 77
fi
wineserver=$(command -v wineserver || echo /usr/lib/wine/wineserver)
if [[ -z "${ISC_PASSWORD:-}" ]]; then
    # shellcheck source=../../../scripts/firebird-env.sh
    . "$root/scripts/firebird-env.sh"
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/krv-wine-bridge.XXXXXX")
# The server (user firebird) must reach the database folder inside.
chmod 711 "$work"
export WINEPREFIX="$work/prefix" WINEDEBUG=-all
cleanup() {
    # The prefix's wineserver ends on its own a few seconds after its last program.
    if [[ -d "$WINEPREFIX" ]]; then
        "$wineserver" -w || true
    fi
    rm -rf "$work"
}
trap cleanup EXIT

database=$("$root/scripts/firebird-create-db.sh" "$work/db" bridge.fdb "$here/bridge.sql")
# The prefix is made first, so that its messages stay out of the check's output.
wine wineboot --init >"$work/wineboot.log" 2>&1 || {
    cat "$work/wineboot.log" >&2
    exit 1
}
# The program finds fbclient.dll beside itself, as krvbackup.exe finds the client.
status=0
# Its console output ends lines with CR LF. The check takes seconds; the limit only ends
# a program that a broken bridge sent into a loop, so that the server's lock is freed.
timeout 120 wine "$out/bridge-check.exe" "localhost:$database" "$work/db/bridge.fbk" | tr -d '\r' |
    tee "$work/check.log" || status=$?
if ((status != 0)) || ! grep -qx '0 failed' "$work/check.log"; then
    echo "run.sh: the bridge check failed (exit status $status)" >&2
    exit 1
fi
echo "run.sh: every check passed"
