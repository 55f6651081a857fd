#!/usr/bin/env bash
# Runs scripts/run-sample.sh twice into one folder, as an administrator would, and checks
# the second run's installation: every company backed up, the due ones rebuilt with their
# former files kept, the batch file's gfix validation clean, the run log written, and
# every backup restorable by the server into a database that holds the company's rows.
#   sample-installation.sh PROJECT PROGRAM WORK
set -euo pipefail
project=$1
program=$2
work=$3
sample="$work/installation"
data="$sample/datos"
restored="$work/restored"

failures=0
fail() {
    echo "FAILED: $*" >&2
    failures=$((failures + 1))
}

mkdir -p "$work"
# The rebuilds pause a second after the batch file's start, not twenty: the pause has
# tests of its own.
export KRV_BATCH_PAUSE=1
for round in 1 2; do
    status=0
    "$project/scripts/run-sample.sh" --folder "$sample" --program "$program" \
        >"$work/run$round.out" 2>&1 || status=$?
    if ((status != 0)); then
        cat "$work/run$round.out" >&2
        echo "FAILED: run $round of scripts/run-sample.sh ended with status $status" >&2
        exit 1
    fi
done
out="$work/run2.out"
echo "Output of the second run: $out"

# shellcheck source=../../../scripts/firebird-env.sh
. "$project/scripts/firebird-env.sh"

# The values of a query, one row a line, columns as the query joins them.
query() {
    { echo "SET HEADING OFF;"; echo "$2"; } |
        isql-fb -q -bail -sql_dialect 1 "localhost:$1" | sed -e 's/[[:space:]]*$//' -e '/^$/d'
}
user_tables() {
    query "$1" "SELECT TRIM(RDB\$RELATION_NAME) FROM RDB\$RELATIONS
                WHERE COALESCE(RDB\$SYSTEM_FLAG, 0) = 0 ORDER BY 1;"
}
row_count() {
    query "$1" "SELECT COUNT(*) FROM $2;" | tr -d ' '
}
dialect() {
    fbsvcmgr localhost:service_mgr -action_db_stats -dbname "$1" -sts_hdr_pages |
        awk '/Database dialect/ {print $3}'
}

# What the script says at the end.
grep -qxF "Sample installation: $sample" "$out" || fail "no line on the installation folder"
grep -qxF "Backups: $sample/Backups/" "$out" || fail "no line on the backup folder"
# Root believes the installation's files only in a folder no one else may write, and
# nothing of the sample is left writable by everybody.
[[ -z "$(find "$sample" -maxdepth 0 -perm /022)" ]] || fail "others may write $sample"
others=$(find "$sample" -perm -002 -printf '%p\n' | head -5)
[[ -z "$others" ]] || fail "writable by everybody: $others"
grep -qF "Run log: $sample/Backups/Log Backup KRV " "$out" || fail "no line on the run log"

[[ "$(dialect "$data/ADMIN.GDB")" == 1 ]] || fail "ADMIN.GDB is not a dialect 1 database"
year=$(query "$data/ADMIN.GDB" \
    "SELECT EXTRACT(YEAR FROM CAST('NOW' AS TIMESTAMP)) FROM RDB\$DATABASE;" | tr -d ' ')
mapfile -t companies < <(query "$data/ADMIN.GDB" \
    "SELECT ARCHIVO || '|' || ANOFIS || '|' || COALESCE(REALIZARESTORE, 'N') || '|' ||
            IIF(FECHAULTBACKUP IS NULL, '-', 'B') || IIF(FECHAULTRESTORE IS NULL, '-', 'R')
     FROM EMPRESAS ORDER BY EMPRESAID;")
((${#companies[@]} == 3)) || fail "the register holds ${#companies[@]} companies, not 3"

shopt -s nullglob
rebuilt_by_flag=0
rebuilt_by_year=0
left_alone=0
rm -rf "$restored"
mkdir -p "$restored"
chgrp firebird "$restored"
chmod 2770 "$restored"
for row in "${companies[@]}"; do
    IFS='|' read -r database anofis realizarestore stamps <<<"$row"
    name=$(basename "$database" .GDB)
    echo "$name: fiscal year $anofis, REALIZARESTORE $realizarestore, stamps $stamps"
    [[ "$(dirname "$database")" == "$data" ]] || fail "$name is not in the data folder"
    [[ -f "$database" ]] || { fail "$database is missing"; continue; }
    [[ "$(dialect "$database")" == 1 ]] || fail "$name is not a dialect 1 database"

    copies=("$data/${name}Copia-"*.GDB)
    leftovers=("$data/${name}Restore-"*.GDB)
    ((${#leftovers[@]} == 0)) || fail "$name: restore files left beside it: ${leftovers[*]}"
    if [[ "$realizarestore" == S || "$anofis" == "$year" ]]; then
        [[ "$realizarestore" == S ]] && rebuilt_by_flag=$((rebuilt_by_flag + 1))
        [[ "$anofis" == "$year" ]] && rebuilt_by_year=$((rebuilt_by_year + 1))
        [[ "$stamps" == BR ]] || fail "$name: rebuilt company stamped '$stamps', not BR"
        ((${#copies[@]} == 1)) || fail "$name: ${#copies[@]} former files (Copia-), not 1"
        original=${copies[0]:-$database}
        # The former database stays as the rebuild froze it, in full shutdown; brought
        # online as the operator's guide says, it opens with its rows.
        if ((${#copies[@]} == 1)); then
            attributes=$(fbsvcmgr localhost:service_mgr -action_db_stats -dbname "$original" \
                -sts_hdr_pages | grep Attributes || true)
            [[ "$attributes" == *"full shutdown"* ]] ||
                fail "$name: the former file is not left shut down: $attributes"
            fbsvcmgr localhost:service_mgr -action_properties -dbname "$original" \
                -prp_online_mode prp_sm_normal || fail "$name: the former file does not come online"
        fi
    else
        left_alone=$((left_alone + 1))
        [[ "$stamps" == B- ]] || fail "$name: company not due for a rebuild stamped '$stamps'"
        ((${#copies[@]} == 0)) || fail "$name: rebuilt though not due: ${copies[*]}"
        original=$database
    fi

    # The second run started from scratch: one backup of a company that is not rebuilt,
    # two (backup pass and cycle) of one that is.
    backups=("$sample/Backups/$name-"*.GBK)
    expected_backups=$((${#copies[@]} + 1))
    ((${#backups[@]} == expected_backups)) ||
        fail "$name: ${#backups[@]} backup files, not $expected_backups"

    mapfile -t tables < <(user_tables "$original")
    ((${#tables[@]} >= 2)) || fail "$name: ${#tables[@]} tables in the sample database"
    for table in "${tables[@]}"; do
        rows=$(row_count "$original" "$table")
        ((rows >= 100)) || fail "$name.$table: $rows rows in the sample database"
        live=$(row_count "$database" "$table")
        [[ "$live" == "$rows" ]] || fail "$name.$table: $live rows in the database in place, $rows before"
    done

    # Every backup of the company, restored by the server, holds the same rows.
    for backup in "${backups[@]}"; do
        target="$restored/$(basename "$backup" .GBK).GDB"
        if ! fbsvcmgr localhost:service_mgr -action_restore -bkp_file "$backup" \
            -dbname "$target" -res_create; then
            fail "$backup does not restore"
            continue
        fi
        [[ "$(dialect "$target")" == 1 ]] || fail "$backup restores into another dialect"
        mapfile -t restored_tables < <(user_tables "$target")
        [[ "${restored_tables[*]}" == "${tables[*]}" ]] ||
            fail "$backup restores tables '${restored_tables[*]}', not '${tables[*]}'"
        for table in "${tables[@]}"; do
            rows=$(row_count "$original" "$table")
            got=$(row_count "$target" "$table")
            [[ "$got" == "$rows" ]] || fail "$backup: $table holds $got rows, not $rows"
        done
        echo "  $(basename "$backup") restores with the company's rows"
    done
done
((rebuilt_by_flag == 1 && rebuilt_by_year == 1 && left_alone == 1)) ||
    fail "companies: $rebuilt_by_flag rebuilt for REALIZARESTORE, $rebuilt_by_year for the" \
        "current year, $left_alone left alone; the sample has one of each"

! compgen -G "$sample/krvbackup-ciclo*.journal" >/dev/null || fail "the cycle's journal was left behind"

# The run log of this month (or of last month, when the run crossed midnight at its end).
logs=("$sample/Backups/Log Backup KRV "*.txt)
if ((${#logs[@]} == 0)); then
    fail "no run log in $sample/Backups/"
else
    log=$(cat "${logs[@]}")
    for backup in "$sample"/Backups/*.GBK; do
        grep -qF "Archivo Backup: $backup" <<<"$log" || fail "the run log does not name $backup"
    done
    # Lines of failures, warnings and recoveries (any letter case).
    for bad in "no terminado" "error" "advertencia" "no se pud" "no se reconstruye" \
        "gfixonline.bat" "atencion" "no tiene las mismas" "se restituye" "interrumpido"; do
        if grep -qiF "$bad" <<<"$log"; then
            fail "the run log says '$bad':"
            grep -iF "$bad" <<<"$log" >&2
        fi
    done
fi

# gfixonline.Bat validated each rebuilt database before it was swapped in, cleanly.
validations=$(grep -c '^exit status ' "$sample/gfixonline.log" || true)
clean=$(grep -c '^exit status 0$' "$sample/gfixonline.log" || true)
[[ "$validations" == 2 && "$clean" == 2 ]] ||
    fail "gfixonline.log: $validations validations, $clean clean, not 2 and 2"

if ((failures > 0)); then
    echo "$failures failures" >&2
    exit 1
fi
echo "The sample installation is complete and its backups restore."
