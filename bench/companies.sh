# shellcheck shell=bash
# Sourced by the benchmarks of a pass: make_companies ROOT FOLDER COUNT makes, through the
# running server, the admin database FOLDER/ADMIN.GDB whose EMPRESAS lists COUNT companies
# due for a daily backup (fiscal year 2019, so a run of the button rebuilds none), and
# their databases FOLDER/db/EMP{i}.GDB of 2000 rows each. FOLDER and FOLDER/db exist.
# The register has every schedule column from the start.
# shellcheck source=../scripts/lib.sh
. "$(dirname "${BASH_SOURCE[0]}")/../scripts/lib.sh"

make_companies() {
    local root=$1 folder=$2 companies=$3
    {
        krv_register_sql --schedule
        for i in $(seq "$companies"); do
            echo "INSERT INTO EMPRESAS (EMPRESAID, CODIGO, NOMBRE, ANOFIS, ARCHIVO, REALIZABACKUP,"
            echo " DIAMESBACKUP, HORABACKUP01) VALUES ($i, \"$i\", \"EMPRESA $i\", \"2019\","
            echo " \"$folder/db/EMP$i.GDB\", \"S\", \"00\", \"12:45\");"
        done
    } >"$folder/admin.sql"
    "$root/scripts/firebird-create-db.sh" "$folder" ADMIN.GDB "$folder/admin.sql" >/dev/null

    krv_asientos_sql 2000 60 'asiento de prueba ' >"$folder/company.sql"
    for i in $(seq "$companies"); do
        "$root/scripts/firebird-create-db.sh" "$folder/db" "EMP$i.GDB" "$folder/company.sql" >/dev/null
    done
}
