#!/usr/bin/env bash
# Benchmark of the backup-restore cycle (not a test). One company of about SIZE_MB is
# rebuilt by `krvbackup --run-now` while a probe watches the server's port every 5 ms.
# Reports (1) the server's downtime around the swap (from the second stop to the second
# start) against the time of a bare pair of renames, and (2) the whole turn's time
# against a gbak backup plus restore of the same database (fbsvcmgr) plus the 20-second
# pause, and (3) the cost of keeping the database unchanged from the backup to the swap:
# the shutdowns, the stand-in database and its two exchanges, the returns online, the
# header reads and the row counts of both databases, as a share of the whole turn
# (target: at most 5%), and (4) the checks before the first stop (the database file, its
# folder's probe, its header, free space) as a share of the turn (target: under 1%).
# The phases are timed from the program's --verbose progress lines. Needs root (the cycle stops the service) and the running server.
#   bench/cycle.sh [FOLDER [SIZE_MB]]          defaults: /var/tmp/krvcycle 200
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
folder=${1:-/var/tmp/krvcycle}
size=${2:-200}
# shellcheck source=../scripts/firebird-env.sh
. "$root/scripts/firebird-env.sh"
# shellcheck source=../scripts/lib.sh
. "$root/scripts/lib.sh"
"$root/scripts/build.sh" >/dev/null

# About 118 bytes a row on disk, so the database comes out at SIZE_MB or a little above.
rows=$((size * 1024 * 1024 / 115))
krv_one_company_installation "$folder" "$rows" 100 \
    'asiento contable de prueba numero ' ' con detalle'
install="$folder/instalacion"

# The probe writes the start and end of every interval in which the port refused.
python3 - "$folder/downtimes.txt" <<'PY' &
import socket, sys, time
out = open(sys.argv[1], "w")
down = None
end = time.time() + 600
while time.time() < end:
    s = socket.socket()
    s.settimeout(0.2)
    try:
        s.connect(("127.0.0.1", 3050))
        if down is not None:
            out.write("%.6f %.6f\n" % (down, time.time())); out.flush(); down = None
    except OSError:
        if down is None:
            down = time.time()
    finally:
        s.close()
    time.sleep(0.005)
PY
probe=$!
# The probe never outlives the benchmark, whatever ends it.
trap 'kill "$probe" 2>/dev/null || true' EXIT
start=$(date +%s.%N)
# Every output line with the moment it arrived.
(cd "$install" && "$root/build/krvbackup" --run-now --verbose) |
    while IFS= read -r line; do printf '%s\t%s\n' "$(date +%s.%N)" "$line"; done >"$folder/run.out"
turn=$(echo "$(date +%s.%N) - $start" | bc)
sleep 0.5
kill "$probe"
second_down=$(awk 'END {printf "%.3f", $2 - $1}' "$folder/downtimes.txt")

touch "$folder/a" "$folder/b"
rename_start=$(date +%s.%N)
mv -n "$folder/a" "$folder/a2" && mv -n "$folder/b" "$folder/a"
renames=$(echo "$(date +%s.%N) - $rename_start" | bc)

gbak_start=$(date +%s.%N)
fbsvcmgr localhost:service_mgr -user SYSDBA -password "$ISC_PASSWORD" -action_backup \
    -dbname "$folder/EMP1.GDB" -bkp_file "$folder/gbak.GBK" -verbose >/dev/null
fbsvcmgr localhost:service_mgr -user SYSDBA -password "$ISC_PASSWORD" -action_restore \
    -bkp_file "$folder/gbak.GBK" -dbname "$folder/gbak.GDB" -res_replace -res_create \
    -res_page_size 8192 -verbose >/dev/null
gbak=$(echo "$(date +%s.%N) - $gbak_start" | bc)

# The freeze's share: from its start to the backup's first line, from the row count to
# the restore's first line, and from the check of the restored database to the swap.
freeze=$(awk -F'\t' '
    {
        n = split($2, f, " [|] ")
        if (n >= 2) { step = f[2]; if (!(step in at)) at[step] = $1 }
    }
    END {
        printf "%.3f", (at["Backup"] - at["Cerrando la base de datos"]) + \
            (at["Restore"] - at["Contando filas"]) + \
            (at["Renombrando"] - at["Verificando la base restaurada"])
    }' "$folder/run.out")

# The checks before the first stop: from their start to the first stop.
preflight=$(awk -F'\t' '
    {
        n = split($2, f, " [|] ")
        if (n >= 2) { step = f[2]; if (!(step in at)) at[step] = $1 }
    }
    END { printf "%.3f", at["Stop del servicio"] - at["Comprobando la base de datos"] }' \
    "$folder/run.out")

echo "database: $(du -m "$folder/EMP1.GDB" | cut -f1) MB, $rows rows"
echo "downtime around the swap: ${second_down} s; bare rename pair (two mv): ${renames} s;" \
    "ratio $(echo "scale=1; $second_down / $renames" | bc)"
echo "whole turn: ${turn} s; gbak backup + restore + 20 s pause: $(echo "$gbak + 20" | bc) s;" \
    "ratio $(echo "scale=3; $turn / ($gbak + 20)" | bc)"
echo "keeping the database unchanged (shutdowns, stand-in, exchanges, header reads, row" \
    "counts of both): ${freeze} s, $(echo "scale=1; 100 * $freeze / $turn" | bc)% of the turn"
echo "checks before the first stop (file, folder probe, header, free space): ${preflight} s," \
    "$(echo "scale=2; 100 * $preflight / $turn" | bc)% of the turn"
