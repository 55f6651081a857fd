#!/usr/bin/env bash
# Benchmark of retention (not a test): a register of COMPANIES companies and a backup
# folder of FILES empty backup files per company (two a day, 12:45 and 20:00, going back
# from today; half the companies rebuilt a week ago), pruned by `krvbackup --prune
# --dry-run` and by `krvbackup --prune` with KRV_KEEP_LAST=10, KRV_KEEP_DAILY=14 and
# KRV_KEEP_MONTHLY=12. Reports the median wall time and the peak memory of each, and,
# for scale, the same dry run over an empty folder (start-up and the register's query)
# and the time of `rm` on the same files (the names the dry run listed).
#   bench/retention.sh [FOLDER [COMPANIES [FILES [ROUNDS]]]]
#   defaults: /var/tmp/krvretention 100 100 3
# The server must run (scripts/firebird-setup.sh); it is asked one query per prune.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
folder=${1:-/var/tmp/krvretention}
companies=${2:-100}
files=${3:-100}
rounds=${4:-3}
# shellcheck source=../scripts/firebird-env.sh
. "$root/scripts/firebird-env.sh"
# shellcheck source=../scripts/lib.sh
. "$root/scripts/lib.sh"
cmake -S "$root" -B "$root/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$root/build" --target krvbackup -j"$(nproc)" >/dev/null

rm -rf "$folder"
mkdir -p "$folder/Backups"

rebuilt=$(date -d '7 days ago' +%Y-%m-%d)
{
    krv_register_sql --schedule
    for i in $(seq "$companies"); do
        if ((i % 2)); then
            last="\"$rebuilt 00:00\", \"12:45\""
        else
            last="NULL, NULL"
        fi
        echo "INSERT INTO EMPRESAS (EMPRESAID, CODIGO, NOMBRE, ANOFIS, ARCHIVO, REALIZABACKUP,"
        echo " FECHAULTRESTORE, HORAULTRESTORE) VALUES ($i, \"$i\", \"EMPRESA $i\", \"2019\","
        echo " \"$folder/db/EMP$i.GDB\", \"N\", $last);"
    done
} >"$folder/admin.sql"
"$root/scripts/firebird-create-db.sh" "$folder" ADMIN.GDB "$folder/admin.sql" >/dev/null
# The installation folder is root's alone: krvbackup refuses settings in a folder that
# others may write.
install="$folder/instalacion"
mkdir -m 0755 "$install"
printf 'SERVIDOR=localhost\nRUTABD=%s\nRUTABACKUP=%s/\n' "$folder/ADMIN.GDB" "$folder/Backups" \
    >"$install/ADMINBD.inf"

days=()
for d in $(seq 0 $(((files + 1) / 2))); do
    days+=("$(date -d "$d days ago" +%Y%m%d)")
done
# The backup files, made without a process each.
make_files() {
    local i n
    for i in $(seq "$companies"); do
        for ((n = 0; n < files; n++)); do
            if ((n % 2)); then
                : >"$folder/Backups/EMP$i-${days[n / 2]}-1245.GBK"
            else
                : >"$folder/Backups/EMP$i-${days[n / 2]}-2000.GBK"
            fi
        done
    done
}
make_files
total=$(find "$folder/Backups" -name '*.GBK' | wc -l)

keep=(env KRV_KEEP_LAST=10 KRV_KEEP_DAILY=14 KRV_KEEP_MONTHLY=12)
now() { date +%s.%N; }
# Runs the program once; prints "seconds peak-KB".
timed() {
    local start end
    start=$(now)
    (cd "$install" && /usr/bin/time -f '%M' -o "$folder/peak.txt" "${keep[@]}" \
        "$root/build/krvbackup" "$@" >"$folder/listing.txt" 2>"$folder/activity.txt")
    end=$(now)
    echo "$(echo "$end - $start" | bc) $(cat "$folder/peak.txt")"
}

dry=()
real=()
shell=()
peaks_dry=()
peaks_real=()
for _ in $(seq "$rounds"); do
    read -r t m < <(timed --prune --dry-run)
    dry+=("$t")
    peaks_dry+=("$m")
    sed -n 's/^remove \(.*\) ([0-9]* bytes): .*/\1/p' "$folder/listing.txt" >"$folder/remove.txt"
    removed=$(wc -l <"$folder/remove.txt")
    read -r t m < <(timed --prune)
    real+=("$t")
    peaks_real+=("$m")
    left=$(find "$folder/Backups" -name '*.GBK' | wc -l)
    make_files
    start=$(now)
    xargs -d '\n' rm -f <"$folder/remove.txt"
    end=$(now)
    shell+=("$(echo "$end - $start" | bc)")
    make_files
done
# The same dry run over an empty backup folder: start-up, the register's query, the
# listing of an empty folder.
find "$folder/Backups" -name '*.GBK' -delete
read -r empty_time empty_peak < <(timed --prune --dry-run)
median() { printf '%s\n' "$@" | sort -g | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
echo "companies: $companies, backup files: $total, rounds: $rounds"
echo "removed by a prune: $removed (left: $left)"
echo "krvbackup --prune --dry-run: ${dry[*]} s (median $(median "${dry[@]}")), peak $(median "${peaks_dry[@]}") KB"
echo "krvbackup --prune:           ${real[*]} s (median $(median "${real[@]}")), peak $(median "${peaks_real[@]}") KB"
echo "the dry run, empty folder: $empty_time s, peak $empty_peak KB"
echo "rm of the same files:        ${shell[*]} s (median $(median "${shell[@]}"))"
