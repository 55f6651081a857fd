# shellcheck shell=bash
# Sourced by the benchmarks of a pass: make_companies ROOT FOLDER COUNT makes, through the
# running server, the admin database FOLDER/ADMIN.GDB whose EMPRESAS lists COUNT companies
# due for a daily backup (fiscal year 2019, so a run of the button rebuilds none), and
# their databases FOLDER/db/EMP{i}.GDB of 2000 rows each. FOLDER and FOLDER/db exist.
make_companies() {
    local root=$1 folder=$2 companies=$3
    local columns="REALIZABACKUP CHAR(1), HORABACKUP01 VARCHAR(13), HORABACKUP02 VARCHAR(13),
        HORABACKUP03 VARCHAR(13), FECHAULTBACKUP TIMESTAMP, HORAULTBACKUP VARCHAR(13),
        SOLOBACKUPMENSUAL CHAR(1), DIAMESBACKUP VARCHAR(2), REALIZARESTORE CHAR(1),
        RESTORELUNES CHAR(1), RESTOREMARTES CHAR(1), RESTOREMIERCOLES CHAR(1),
        RESTOREJUEVES CHAR(1), RESTOREVIERNES CHAR(1), RESTORESABADO CHAR(1),
        RESTOREDOMINGO CHAR(1), HORARESTORE CHAR(13), FECHAULTRESTORE TIMESTAMP,
        HORAULTRESTORE VARCHAR(13)"
    {
        echo "CREATE TABLE EMPRESAS (EMPRESAID INTEGER NOT NULL PRIMARY KEY, CODIGO VARCHAR(10),"
        echo " NOMBRE VARCHAR(60), NIT VARCHAR(20), ANOFIS VARCHAR(4), ULTPERIODO VARCHAR(10),"
        echo " ARCHIVO VARCHAR(255), CONSOLIDA CHAR(1), RUTALOGO VARCHAR(255), $columns);"
        for i in $(seq "$companies"); do
            echo "INSERT INTO EMPRESAS (EMPRESAID, CODIGO, NOMBRE, ANOFIS, ARCHIVO, REALIZABACKUP,"
            echo " DIAMESBACKUP, HORABACKUP01) VALUES ($i, \"$i\", \"EMPRESA $i\", \"2019\","
            echo " \"$folder/db/EMP$i.GDB\", \"S\", \"00\", \"12:45\");"
        done
    } >"$folder/admin.sql"
    "$root/scripts/firebird-create-db.sh" "$folder" ADMIN.GDB "$folder/admin.sql" >/dev/null

    cat >"$folder/company.sql" <<'SQL'
CREATE TABLE ASIENTOS (ID INTEGER NOT NULL PRIMARY KEY, DETALLE VARCHAR(60));
COMMIT;
SET TERM ^ ;
EXECUTE BLOCK AS DECLARE I INTEGER = 0; BEGIN WHILE (I < 2000) DO BEGIN
INSERT INTO ASIENTOS VALUES (:I, 'asiento de prueba ' || :I); I = I + 1; END END^
SET TERM ; ^
SQL
    for i in $(seq "$companies"); do
        "$root/scripts/firebird-create-db.sh" "$folder/db" "EMP$i.GDB" "$folder/company.sql" >/dev/null
    done
}
