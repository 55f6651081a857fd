#!/usr/bin/env bash
# Benchmark of the backup-restore cycle (not a test). One company of about SIZE_MB is
# rebuilt by `krvbackup --run-now` while a probe attaches to the company's database
# through the server every 50 ms, as a user's program would. For each program given
# (this build's, and with OLD_KRVBACKUP=path the landed code's binary, run first), it
# reports:
#   - the time the company was unreachable: the sum of the intervals in which the
#     probe's attachment was refused (a service stopped, the database shut down or
#     stood in for), from the first refusal to the next attachment that got in;
#   - the whole turn: the wall time of `krvbackup --run-now`;
#   - a bare restore of the turn's own backup file through the server
#     (`fbsvcmgr -action_restore -res_create -res_page_size 8192 -verbose`, as the turn
#     asks for it), timed right after the turn;
# and each of the first two as a ratio to that restore (goals: unreachable at most 1.3,
# turn at most 1.4). The batch file is the installation's one that does nothing.
# Needs root (the cycle stops the service) and the running server; on a shared machine
# run it under the server's lock.
#   [OLD_KRVBACKUP=path] bench/cycle.sh [FOLDER [SIZE_MB]]   defaults: /var/tmp/krvcycle 200
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
folder=${1:-/var/tmp/krvcycle}
size=${2:-200}
# shellcheck source=../scripts/firebird-env.sh
. "$root/scripts/firebird-env.sh"
# shellcheck source=../scripts/lib.sh
. "$root/scripts/lib.sh"
if [[ -f "$root/build/CMakeCache.txt" ]]; then
    cmake --build "$root/build" --target krvbackup >/dev/null
else
    "$root/scripts/build.sh" --program >/dev/null
fi

# About 118 bytes a row on disk, so the database comes out at SIZE_MB or a little above.
rows=$((size * 1024 * 1024 / 115))
krv_one_company_installation "$folder" "$rows" 100 \
    'asiento contable de prueba numero ' ' con detalle'
install="$folder/instalacion"
database="$folder/EMP1.GDB"

now() { date +%s.%N; }
probing=
# The probe never outlives the benchmark, whatever ends it.
trap '[[ -z "$probing" ]] || kill "$probing" 2>/dev/null || true' EXIT

# One attachment to the database every 50 ms through the client library; writes the
# start and end of every interval in which the server refused it, until killed.
# The function's own process becomes the probe (exec), so that its id is the one killed,
# and the server lock's descriptor is not left held by a probe that outlived the run.
probe() {
    exec 3>&- python3 - "$1" "localhost:$database" "$ISC_PASSWORD" <<'PY'
import ctypes, signal, sys, time
out = open(sys.argv[1], "w")
name = sys.argv[2].encode()
user, password = b"SYSDBA", sys.argv[3].encode()
fb = ctypes.CDLL("libfbclient.so.2")
Status = ctypes.c_long * 20
fb.isc_attach_database.argtypes = [Status, ctypes.c_short, ctypes.c_char_p,
                                   ctypes.POINTER(ctypes.c_uint), ctypes.c_short,
                                   ctypes.c_char_p]
fb.isc_detach_database.argtypes = [Status, ctypes.POINTER(ctypes.c_uint)]
dpb = bytes([1, 28, len(user)]) + user + bytes([29, len(password)]) + password
down = None
def finish(*_):
    if down is not None:
        out.write("%.6f %.6f\n" % (down, time.time()))
    out.close()
    sys.exit(0)
signal.signal(signal.SIGTERM, finish)
while True:
    status = Status()
    handle = ctypes.c_uint(0)
    fb.isc_attach_database(status, len(name), name, ctypes.byref(handle), len(dpb), dpb)
    if status[0] == 1 and status[1] != 0:
        if down is None:
            down = time.time()
    else:
        fb.isc_detach_database(status, ctypes.byref(handle))
        if down is not None:
            out.write("%.6f %.6f\n" % (down, time.time()))
            out.flush()
            down = None
    time.sleep(0.05)
PY
}

# Runs one turn with the program $2, named $1 in the report.
turn() {
    local name=$1 program=$2
    rm -f "$folder"/EMP1Copia-*.GDB "$folder"/EMP1Restore-*.GDB "$folder"/Backups/*.GBK \
        "$folder/bare.GDB"
    probe "$folder/down-$name.txt" &
    probing=$!
    sleep 1
    local start
    start=$(now)
    # Every output line with the moment it arrived.
    (cd "$install" && "$program" --run-now --verbose 2>&1) |
        while IFS= read -r line; do printf '%s\t%s\n' "$(now)" "$line"; done \
            >"$folder/run-$name.out"
    local whole
    whole=$(echo "$(now) - $start" | bc)
    grep -q "Renombra Archivo Restaurado" "$folder/run-$name.out" ||
        echo "$name: the turn did not finish (see $folder/run-$name.out)" >&2
    sleep 1
    kill "$probing"
    wait "$probing" 2>/dev/null || true
    local unreachable
    unreachable=$(awk '{ s += $2 - $1 } END { printf "%.3f", s }' "$folder/down-$name.txt")

    local backup
    backup=$(ls "$folder"/Backups/*.GBK)
    start=$(now)
    fbsvcmgr localhost:service_mgr -user SYSDBA -password "$ISC_PASSWORD" -action_restore \
        -bkp_file "$backup" -dbname "$folder/bare.GDB" -res_create -res_page_size 8192 \
        -verbose >/dev/null
    local restore
    restore=$(echo "$(now) - $start" | bc)
    rm -f "$folder/bare.GDB"
    # Where the turn's time went: each progress step until the next one's first line.
    awk -F'\t' -v name="$name" '
        { n = split($2, f, " [|] ")
          if (n >= 2 && !(f[2] in at)) { at[f[2]] = $1; order[++steps] = f[2] }
          last = $1 }
        END { line = name " steps:"
              for (i = 1; i <= steps; i++)
                  line = line sprintf(" %s %.2f;", order[i],
                                      (i < steps ? at[order[i + 1]] : last) - at[order[i]])
              print line }' "$folder/run-$name.out"
    printf '%-6s unreachable %7.2f s (%4.2f x restore)   turn %7.2f s (%4.2f x restore)   bare restore %6.2f s\n' \
        "$name" "$unreachable" "$(echo "$unreachable / $restore" | bc -l)" \
        "$whole" "$(echo "$whole / $restore" | bc -l)" "$restore"
}

echo "database: $(du -m "$database" | cut -f1) MB, $rows rows"
if [[ -n "${OLD_KRVBACKUP:-}" ]]; then
    turn landed "$OLD_KRVBACKUP"
fi
turn new "$root/build/krvbackup"
