#!/usr/bin/env bash
# Fault injection for the backup-restore cycle: runs `krvbackup --run-now` on a sample
# company and kills it with SIGKILL at chosen moments of the cycle (before, during and
# around the swap, which comes some 20 seconds in). After every kill the program is
# started as the service starts it (`krvbackup --headless` in the installation folder),
# and the time until the company's database is back (at its path, open through the
# server, every row) and the service runs, with no journal left, is measured; each time
# and the worst case are printed, and the headless instance is stopped with SIGTERM.
# Takes about eight minutes; not part of the default test command.
#   tests/manual/cycle-kill.sh [FOLDER]          default FOLDER: /var/tmp/krvkill
#   KILL_DELAYS="0.5 21.3" tests/manual/cycle-kill.sh    only these moments
# Needs the built program (scripts/build.sh) and the running server
# (scripts/firebird-setup.sh); run it as root, since the cycle stops the service.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
folder=${1:-/var/tmp/krvkill}
program="$root/build/krvbackup"
# shellcheck source=../../scripts/firebird-env.sh
. "$root/scripts/firebird-env.sh"
# shellcheck source=../../scripts/lib.sh
. "$root/scripts/lib.sh"

# Seconds after the start at which the program is killed: the first stop and start,
# the freeze with the backup (about 0.5 to 3 seconds in), the restore, the 20-second
# pause, the check and the swap (about 21 to 26 seconds in).
delays=(0.2 0.6 1.0 1.3 1.6 2.0 2.5 3 10 20.5 21.0 21.5 22.0 22.5 23.0 23.5 24.0 24.5 25.0 25.5 26.0)
if [[ -n ${KILL_DELAYS:-} ]]; then
    read -ra delays <<<"$KILL_DELAYS"
fi
# How long the headless start may take to put things right before the round fails.
bound=180

# The company's rows, counted to tell that its database is back.
company_rows=20000
krv_one_company_installation "$folder" "$company_rows" 60 'asiento '
install="$folder/instalacion"

rows() {
    echo "SELECT COUNT(*) FROM ASIENTOS;" |
        isql-fb -q -sql_dialect 1 "localhost:$folder/EMP1.GDB" 2>/dev/null | awk 'NF==1 && $1 ~ /^[0-9]+$/ {print $1}'
}
server_up() { (exec 3<>/dev/tcp/127.0.0.1/3050) 2>/dev/null; }
service_running() { krv_service status >/dev/null 2>&1; }
# Any journal of the rebuild's in the installation folder.
journal_left() { compgen -G "$install/krvbackup-ciclo*.journal" >/dev/null; }
# Back: the database at its path with every row through the server, the service
# running, and no journal (a journal means the recovery has not finished: a stop the
# killed run asked for may still be under way).
back() {
    ! journal_left && [[ -e "$folder/EMP1.GDB" ]] && service_running &&
        [[ "$(rows)" == "$company_rows" ]]
}
now() { date +%s.%N; }
headless=
stop_headless() {
    if [[ -n $headless ]]; then
        kill -TERM "$headless" 2>/dev/null || true
        wait "$headless" 2>/dev/null || true
        headless=
    fi
}
trap stop_headless EXIT

failures=0
worst=0
worst_delay=
for delay in "${delays[@]}"; do
    # Former databases of earlier rounds would take this minute's copy name.
    rm -f "$folder"/EMP1Copia-*.GDB
    (cd "$install" && exec "$program" --run-now >"$folder/run.out" 2>&1) &
    pid=$!
    sleep "$delay"
    kill -KILL "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
    missing=no
    [[ -e "$folder/EMP1.GDB" ]] || missing=yes
    interrupted=no
    journal_left && interrupted=yes

    # Started again as the service starts it.
    started=$(now)
    (cd "$install" && exec "$program" --headless >"$folder/headless.out" 2>&1) &
    headless=$!
    until back; do
        if awk -v s="$started" -v n="$(now)" -v b="$bound" 'BEGIN { exit !(n - s > b) }'; then
            break
        fi
        sleep 0.1
    done
    took=$(awk -v s="$started" -v n="$(now)" 'BEGIN { printf "%.1f", n - s }')
    if ! back; then
        echo "kill at ${delay}s: FAILED, not back ${bound}s after the headless start" >&2
        failures=$((failures + 1))
    elif [[ $missing == yes ]] && ! grep -q "Se restituye la base de datos" "$folder/headless.out"; then
        echo "kill at ${delay}s: FAILED, the database came back without a log line" >&2
        failures=$((failures + 1))
    elif compgen -G "$folder/EMP1Congelada-*" >/dev/null; then
        echo "kill at ${delay}s: FAILED, a stand-in or hidden database was left: $(ls "$folder"/EMP1Congelada-*)" >&2
        failures=$((failures + 1))
    else
        echo "kill at ${delay}s: back ${took}s after the headless start (turn interrupted: $interrupted, database was missing: $missing)"
    fi
    if awk -v t="$took" -v w="$worst" 'BEGIN { exit !(t > w) }'; then
        worst=$took
        worst_delay=$delay
    fi
    stop_headless
done
# Leave the server running.
server_up || krv_service start >/dev/null
echo "${#delays[@]} kills, $failures failures; worst case ${worst}s (kill at ${worst_delay}s)"
((failures == 0))
