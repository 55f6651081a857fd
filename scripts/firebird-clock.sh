#!/usr/bin/env bash
# Restarts the local Firebird server with its clock pinned by libfaketime, for tests of
# the schedule windows ("Now" in SQL is the server's clock):
#   scripts/firebird-clock.sh "2024-02-27 10:17:00"   clock starts at that moment and runs
#   scripts/firebird-clock.sh --real                   back to the real clock
# Waits until the server accepts connections again.
set -euo pipefail
moment=${1:?usage: firebird-clock.sh "YYYY-MM-DD HH:MM:SS" | --real}
faketime_lib=""
for candidate in /usr/lib/*/faketime/libfaketimeMT.so.1; do
    if [[ -e "$candidate" ]]; then
        faketime_lib=$candidate
        break
    fi
done
# shellcheck source=lib.sh
. "$(dirname "$0")/lib.sh"

# Starts the service, on the pinned clock unless the real one is asked for: the guardian
# and the server it starts inherit the init script's environment.
start() {
    if [[ "$moment" == "--real" ]]; then
        krv_service start >/dev/null
    else
        krv_service start LD_PRELOAD="$faketime_lib" FAKETIME="@$moment" FAKETIME_DONT_RESET=1 \
            >/dev/null
    fi
}

if [[ "$moment" != "--real" && -z "$faketime_lib" ]]; then
    echo "libfaketime is not installed" >&2
    exit 1
fi
krv_service stop >/dev/null
for _ in $(seq 100); do
    pidof fbguard firebird >/dev/null || break
    sleep 0.1
done
start
for attempt in 1 2; do
    for _ in $(seq 150); do
        if (exec 3<>/dev/tcp/127.0.0.1/3050) 2>/dev/null; then
            exit 0
        fi
        sleep 0.1
    done
    # The guardian can give up on a server that ends at once after a quick restart:
    # one more start.
    ((attempt == 1)) || break
    start || true
done
echo "the Firebird server did not come back" >&2
exit 1
