#!/usr/bin/env bash
# Benchmark of `krvbackup --list` (not a test): a register of COMPANIES companies, a
# backup folder of BACKUPS empty backup files per company (one a day at 12:45, going back
# from today), three former copies beside each database, and a proofs' state file with a
# record for every other backup. Reports the median wall time and the peak memory of
# `krvbackup --list` and of `krvbackup --list --json`, and, for scale, of `--list` over an
# empty backup folder (start-up and the register's query). Target: under 1 s each.
#   bench/list.sh [FOLDER [COMPANIES [BACKUPS [ROUNDS]]]]
#   defaults: /var/tmp/krvlist 50 30 5
# Run as root (the installation folder must be root's); the server must run
# (scripts/firebird-setup.sh); it is asked one query per list.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
folder=${1:-/var/tmp/krvlist}
companies=${2:-50}
backups=${3:-30}
rounds=${4:-5}
# shellcheck source=../scripts/firebird-env.sh
. "$root/scripts/firebird-env.sh"
# shellcheck source=../scripts/lib.sh
. "$root/scripts/lib.sh"
cmake -S "$root" -B "$root/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$root/build" --target krvbackup -j"$(nproc)" >/dev/null

rm -rf "$folder"
mkdir -p "$folder/Backups" "$folder/db"
{
    krv_register_sql --schedule
    for i in $(seq "$companies"); do
        echo "INSERT INTO EMPRESAS (EMPRESAID, CODIGO, NOMBRE, ANOFIS, ARCHIVO, REALIZABACKUP)"
        echo " VALUES ($i, \"$i\", \"EMPRESA $i\", \"2019\", \"$folder/db/EMP$i.GDB\", \"N\");"
    done
} >"$folder/admin.sql"
"$root/scripts/firebird-create-db.sh" "$folder" ADMIN.GDB "$folder/admin.sql" >/dev/null
# The installation folder is root's alone: krvbackup refuses settings in a folder that
# others may write.
install="$folder/instalacion"
mkdir -m 0755 "$install"
printf 'SERVIDOR=localhost\nRUTABD=%s\nRUTABACKUP=%s/\n' "$folder/ADMIN.GDB" "$folder/Backups" \
    >"$install/ADMINBD.inf"

# The files, made without a process each: the list reads only their names, sizes and
# times, so empty ones will do (the databases themselves are never opened).
days=()
for d in $(seq 0 "$backups"); do
    days+=("$(date -d "$d days ago" +%Y%m%d)")
done
for i in $(seq "$companies"); do
    : >"$folder/db/EMP$i.GDB"
    for ((n = 0; n < 3; n++)); do
        : >"$folder/db/EMP${i}Copia-${days[n * 7]}-0300.GDB"
    done
    for ((n = 0; n < backups; n++)); do
        : >"$folder/Backups/EMP$i-${days[n]}-1245.GBK"
    done
done
total=$(find "$folder/Backups" -name '*.GBK' | wc -l)
# Every other backup proved, as the proofs' state file records it (root's, 0600).
{
    echo "# krvbackup: prueba de cada backup"
    find "$folder/Backups" -name '*.GBK' | sort | awk 'NR % 2' |
        xargs -d '\n' stat -c $'%n\t%s\t%Y\t\tok\t1700000000\t1 tablas, 2000 registros'
} >"$install/krvbackup-verify.state"
chmod 0600 "$install/krvbackup-verify.state"

now() { date +%s.%N; }
# Runs the program once; prints "seconds peak-KB".
timed() {
    local start end
    start=$(now)
    (cd "$install" && /usr/bin/time -f '%M' -o "$folder/peak.txt" \
        "$root/build/krvbackup" "$@" >"$folder/list.txt" 2>"$folder/errors.txt")
    end=$(now)
    echo "$(echo "$end - $start" | bc) $(cat "$folder/peak.txt")"
}

text=()
json=()
peaks_text=()
peaks_json=()
for _ in $(seq "$rounds"); do
    read -r t m < <(timed --list)
    text+=("$t")
    peaks_text+=("$m")
    lines=$(wc -l <"$folder/list.txt")
    read -r t m < <(timed --list --json)
    json+=("$t")
    peaks_json+=("$m")
    python3 -c 'import json,sys; json.load(open(sys.argv[1]))' "$folder/list.txt"
done
# The same list over an empty backup folder: start-up, the register's query, the
# listing of the folders.
find "$folder/Backups" -name '*.GBK' -delete
read -r empty_time empty_peak < <(timed --list)
median() { printf '%s\n' "$@" | sort -g | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
echo "companies: $companies, backup files: $total, rounds: $rounds, lines of the list: $lines"
echo "krvbackup --list:        ${text[*]} s (median $(median "${text[@]}")), peak $(median "${peaks_text[@]}") KB"
echo "krvbackup --list --json: ${json[*]} s (median $(median "${json[@]}")), peak $(median "${peaks_json[@]}") KB"
echo "the list, empty folder:  $empty_time s, peak $empty_peak KB"
