#!/usr/bin/env bash
# Benchmark of the scheduled backup pass (not a test): a register of COMPANIES small
# company databases, all due, backed up by one `krvbackup --run-now`, against a shell
# loop of `fbsvcmgr` backups of the same databases, in the same run, alternating which
# goes first. Reports median wall times, their ratio (ours / loop) and the peak memory
# of krvbackup.
#   bench/backup-pass.sh [FOLDER [COMPANIES [ROUNDS]]]   defaults: /var/tmp/krvpass 50 3
# The server must run (scripts/firebird-setup.sh).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
folder=${1:-/var/tmp/krvpass}
companies=${2:-50}
rounds=${3:-3}
# shellcheck source=../scripts/firebird-env.sh
. "$root/scripts/firebird-env.sh"
"$root/scripts/build.sh" >/dev/null

rm -rf "$folder"
mkdir -p "$folder/db" "$folder/ours" "$folder/loop"
# The server's group may write the folders; nobody else.
chgrp firebird "$folder" "$folder/db" "$folder/ours" "$folder/loop"
chmod 2770 "$folder" "$folder/db" "$folder/ours" "$folder/loop"

# shellcheck source=companies.sh
. "$root/bench/companies.sh"
make_companies "$root" "$folder" "$companies"
# The installation folder is root's alone: krvbackup refuses settings or a batch file
# in a folder that others may write.
install="$folder/instalacion"
mkdir -m 0755 "$install"
printf 'SERVIDOR=localhost\nRUTABD=%s\nRUTABACKUP=%s/\n' "$folder/ADMIN.GDB" "$folder/ours" \
    >"$install/ADMINBD.inf"

reset_stamps() {
    echo "UPDATE EMPRESAS SET FECHAULTBACKUP = NULL, HORAULTBACKUP = NULL; COMMIT;" |
        isql-fb -q -sql_dialect 1 "localhost:$folder/ADMIN.GDB"
    rm -f "$folder"/ours/*.GBK "$folder"/loop/*.GBK
}
now() { date +%s.%N; }

run_ours() {
    reset_stamps
    local start end
    start=$(now)
    (cd "$install" && /usr/bin/time -f '%M' -o "$folder/peak.txt" \
        "$root/build/krvbackup" --run-now >/dev/null)
    end=$(now)
    echo "$end - $start" | bc
}
run_loop() {
    reset_stamps
    local start end
    start=$(now)
    for i in $(seq "$companies"); do
        fbsvcmgr localhost:service_mgr -user SYSDBA -password "$ISC_PASSWORD" \
            -action_backup -dbname "$folder/db/EMP$i.GDB" \
            -bkp_file "$folder/loop/EMP$i.GBK" -verbose >/dev/null
    done
    end=$(now)
    echo "$end - $start" | bc
}

ours=()
loop=()
peaks=()
for r in $(seq "$rounds"); do
    if ((r % 2)); then
        ours+=("$(run_ours)")
        peaks+=("$(cat "$folder/peak.txt")")
        loop+=("$(run_loop)")
    else
        loop+=("$(run_loop)")
        ours+=("$(run_ours)")
        peaks+=("$(cat "$folder/peak.txt")")
    fi
done
median() { printf '%s\n' "$@" | sort -g | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
m_ours=$(median "${ours[@]}")
m_loop=$(median "${loop[@]}")
peak=$(printf '%s\n' "${peaks[@]}" | sort -g | tail -1)
echo "companies: $companies, rounds: $rounds"
echo "krvbackup --run-now: ${ours[*]} s (median $m_ours)"
echo "fbsvcmgr loop:       ${loop[*]} s (median $m_loop)"
echo "ratio ours / loop:   $(echo "scale=3; $m_ours / $m_loop" | bc)"
echo "peak memory of krvbackup: $peak KB"
