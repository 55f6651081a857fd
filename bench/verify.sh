#!/usr/bin/env bash
# Benchmark of the proof of the backups (not a test).
#  1. One company of ROWS rows: `krvbackup --verify FILE` (restore into the scratch
#     database, the comparison of the counts, the state file, the removal) against a plain
#     `fbsvcmgr` restore of the same backup with its verbose output, alternating which goes
#     first; median wall times and their ratio (target at most 1.05: the comparison costs
#     nothing beyond the restore).
#  2. The nightly proofs of an installation of COMPANIES companies (2000 rows each): one
#     `krvbackup --verify` of the newest backup of every company, as a night's run does
#     when none has a proof yet.
#   bench/verify.sh [FOLDER [ROWS [COMPANIES [ROUNDS]]]]   defaults: /var/tmp/krvverify 1000000 50 5
# The server must run (scripts/firebird-setup.sh). Run it as root.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
folder=${1:-/var/tmp/krvverify}
rows=${2:-1000000}
companies=${3:-50}
rounds=${4:-5}
# shellcheck source=../scripts/firebird-env.sh
. "$root/scripts/firebird-env.sh"
cmake --build "$root/build" -j2 --target krvbackup >/dev/null
# shellcheck source=companies.sh
. "$root/bench/companies.sh"

now() { date +%s.%N; }
median() { printf '%s\n' "$@" | sort -g | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
# An installation folder of root's alone over FOLDER's admin database.
installation() {
    local at=$1
    mkdir -m 0755 "$at/instalacion"
    printf 'SERVIDOR=localhost\nRUTABD=%s\nRUTABACKUP=%s/\n' "$at/ADMIN.GDB" "$at/Backups" \
        >"$at/instalacion/ADMINBD.inf"
}
krv() { (cd "$1/instalacion" && KRV_VERIFY_BUDGET=0 "$root/build/krvbackup" "${@:2}"); }

rm -rf "$folder"
mkdir -p "$folder/one/db" "$folder/one/Backups" "$folder/many/db" "$folder/many/Backups"
chgrp -R firebird "$folder"
chmod 2770 "$folder" "$folder"/one "$folder"/one/* "$folder"/many "$folder"/many/*

# 1. One company.
{
    krv_register_sql --schedule
    echo "INSERT INTO EMPRESAS (EMPRESAID, CODIGO, NOMBRE, ANOFIS, ARCHIVO, REALIZABACKUP,"
    echo " DIAMESBACKUP, HORABACKUP01) VALUES (1, \"1\", \"EMPRESA 1\", \"2019\","
    echo " \"$folder/one/db/EMP1.GDB\", \"S\", \"00\", \"12:45\");"
} >"$folder/one/admin.sql"
"$root/scripts/firebird-create-db.sh" "$folder/one" ADMIN.GDB "$folder/one/admin.sql" >/dev/null
krv_asientos_sql "$rows" 60 'asiento de prueba ' >"$folder/one/company.sql"
"$root/scripts/firebird-create-db.sh" "$folder/one/db" EMP1.GDB "$folder/one/company.sql" >/dev/null
installation "$folder/one"
krv "$folder/one" --run-now >/dev/null
backup=$(find "$folder/one/Backups" -name 'EMP1-*.GBK' | head -1)
echo "database $(du -h "$folder/one/db/EMP1.GDB" | cut -f1), backup $(du -h "$backup" | cut -f1), $rows rows"

run_ours() {
    local start end
    start=$(now)
    krv "$folder/one" --verify "$backup" >/dev/null 2>&1
    end=$(now)
    echo "$end - $start" | bc
}
run_plain() {
    local start end
    start=$(now)
    fbsvcmgr localhost:service_mgr -action_restore -bkp_file "$backup" \
        -dbname "$folder/one/plain.fdb" -res_create -res_page_size 8192 -verbose >/dev/null
    rm -f "$folder/one/plain.fdb"
    end=$(now)
    echo "$end - $start" | bc
}
ours=()
plain=()
for r in $(seq "$rounds"); do
    if ((r % 2)); then
        ours+=("$(run_ours)")
        plain+=("$(run_plain)")
    else
        plain+=("$(run_plain)")
        ours+=("$(run_ours)")
    fi
done
m_ours=$(median "${ours[@]}")
m_plain=$(median "${plain[@]}")
echo "krvbackup --verify:   ${ours[*]} s (median $m_ours)"
echo "fbsvcmgr restore:     ${plain[*]} s (median $m_plain)"
echo "ratio ours / plain:   $(echo "scale=3; $m_ours / $m_plain" | bc)"

# 2. The night of an installation of many companies.
make_companies "$root" "$folder/many" "$companies"
installation "$folder/many"
krv "$folder/many" --run-now >/dev/null
start=$(now)
krv "$folder/many" --verify >"$folder/many/verify.txt" 2>/dev/null
end=$(now)
echo "companies: $companies, proved: $(grep -c '^OK ' "$folder/many/verify.txt")"
echo "nightly proofs of $companies companies: $(echo "$end - $start" | bc) s"
