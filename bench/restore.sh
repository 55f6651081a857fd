#!/usr/bin/env bash
# Benchmark of `--restore` (not a test): one company of ROWS rows, its backup restored
# beside the database by `krvbackup --restore 1` (the restore into the Recuperada file,
# the comparison of the counts, the state file), against a plain `fbsvcmgr` restore of the
# same backup with its verbose output, and beside them the nightly proof of that backup
# (`krvbackup --verify FILE`), alternating which goes first; median wall times and the
# ratios. Target: --restore / plain at most 1.05 (its proof rides on the one restore).
#   bench/restore.sh [FOLDER [ROWS [ROUNDS]]]   defaults: /var/tmp/krvrestore 1000000 5
# The server must run (scripts/firebird-setup.sh). Run it as root, under the lock on a
# shared machine: flock /tmp/krv-firebird.lock bench/restore.sh
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
folder=${1:-/var/tmp/krvrestore}
rows=${2:-1000000}
rounds=${3:-5}
# shellcheck source=../scripts/firebird-env.sh
. "$root/scripts/firebird-env.sh"
cmake --build "$root/build" -j2 --target krvbackup >/dev/null
# shellcheck source=companies.sh
. "$root/bench/companies.sh"

now() { date +%s.%N; }
median() { printf '%s\n' "$@" | sort -g | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
krv() { (cd "$folder/instalacion" && KRV_VERIFY_BUDGET=0 "$root/build/krvbackup" "$@"); }

rm -rf "$folder"
mkdir -p "$folder/db" "$folder/Backups"
chgrp -R firebird "$folder"
chmod 2770 "$folder" "$folder"/db "$folder"/Backups
{
    krv_register_sql --schedule
    echo "INSERT INTO EMPRESAS (EMPRESAID, CODIGO, NOMBRE, ANOFIS, ARCHIVO, REALIZABACKUP,"
    echo " DIAMESBACKUP, HORABACKUP01) VALUES (1, \"1\", \"EMPRESA 1\", \"2019\","
    echo " \"$folder/db/EMP1.GDB\", \"S\", \"00\", \"12:45\");"
} >"$folder/admin.sql"
"$root/scripts/firebird-create-db.sh" "$folder" ADMIN.GDB "$folder/admin.sql" >/dev/null
krv_asientos_sql "$rows" 60 'asiento de prueba ' >"$folder/company.sql"
"$root/scripts/firebird-create-db.sh" "$folder/db" EMP1.GDB "$folder/company.sql" >/dev/null
mkdir -m 0755 "$folder/instalacion"
printf 'SERVIDOR=localhost\nRUTABD=%s\nRUTABACKUP=%s/\n' "$folder/ADMIN.GDB" "$folder/Backups" \
    >"$folder/instalacion/ADMINBD.inf"
krv --run-now >/dev/null
backup=$(find "$folder/Backups" -name 'EMP1-*.GBK' | head -1)
echo "database $(du -h "$folder/db/EMP1.GDB" | cut -f1), backup $(du -h "$backup" | cut -f1), $rows rows"

timed() {
    local start end
    start=$(now)
    "$@" >/dev/null 2>&1
    end=$(now)
    echo "$end - $start" | bc
}
run_ours() {
    local took
    took=$(timed krv --restore 1)
    # Timed without the removal: the operator keeps the file.
    [ -n "$(find "$folder/db" -name 'EMP1Recuperada-*.GDB')" ] || {
        echo "--restore made no file" >&2
        exit 1
    }
    rm -f "$folder"/db/EMP1Recuperada-*.GDB
    echo "$took"
}
restore_plain() {
    fbsvcmgr localhost:service_mgr -action_restore -bkp_file "$backup" \
        -dbname "$folder/db/plain.fdb" -res_create -res_page_size 8192 -verbose
}
run_plain() {
    local took
    took=$(timed restore_plain)
    rm -f "$folder/db/plain.fdb"
    echo "$took"
}
run_verify() { timed krv --verify "$backup"; }
ours=()
plain=()
verify=()
for r in $(seq "$rounds"); do
    if ((r % 2)); then
        ours+=("$(run_ours)")
        plain+=("$(run_plain)")
        verify+=("$(run_verify)")
    else
        verify+=("$(run_verify)")
        plain+=("$(run_plain)")
        ours+=("$(run_ours)")
    fi
done
m_ours=$(median "${ours[@]}")
m_plain=$(median "${plain[@]}")
m_verify=$(median "${verify[@]}")
echo "krvbackup --restore:  ${ours[*]} s (median $m_ours)"
echo "fbsvcmgr restore:     ${plain[*]} s (median $m_plain)"
echo "krvbackup --verify:   ${verify[*]} s (median $m_verify)"
echo "ratio --restore / plain restore:  $(echo "scale=3; $m_ours / $m_plain" | bc) (target at most 1.05)"
echo "ratio --restore / nightly proof:  $(echo "scale=3; $m_ours / $m_verify" | bc)"

# The other half of getting a company back: --list over 50 companies of 30 backups each.
echo
"$root/bench/list.sh"
