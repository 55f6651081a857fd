#!/usr/bin/env bash
# Fault injection for the backup-restore cycle: runs `krvbackup --run-now` on a sample
# company and kills it with SIGKILL at chosen moments of the cycle (before, during and
# around the swap, which comes some 20 seconds in). After every kill the company's
# database must be at its path and open through the server, or the next run must put
# it back and say so. Takes about five minutes; not part of the default test command.
#   tests/cycle-kill.sh [FOLDER]          default FOLDER: /var/tmp/krvkill
# Needs the built program (scripts/build.sh) and the running server
# (scripts/firebird-setup.sh); run it as root, since the cycle stops the service.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
folder=${1:-/var/tmp/krvkill}
program="$root/build/krvbackup"
# shellcheck source=../scripts/firebird-env.sh
. "$root/scripts/firebird-env.sh"

# Seconds after the start at which the program is killed: the first stop and start,
# the backup, the restore, the 20-second pause, and the swap around 21-23 seconds.
delays=(0.2 0.6 1.0 1.5 3 10 20.5 21.0 21.3 21.6 21.9 22.2 22.6 23.2 24)

rm -rf "$folder"
mkdir -p "$folder"
chmod 0777 "$folder"
cat >"$folder/admin.sql" <<SQL
CREATE TABLE EMPRESAS (EMPRESAID INTEGER NOT NULL PRIMARY KEY, CODIGO VARCHAR(10),
 NOMBRE VARCHAR(60), NIT VARCHAR(20), ANOFIS VARCHAR(4), ULTPERIODO VARCHAR(10),
 ARCHIVO VARCHAR(255), CONSOLIDA CHAR(1), RUTALOGO VARCHAR(255), REALIZABACKUP CHAR(1),
 REALIZARESTORE CHAR(1));
INSERT INTO EMPRESAS (EMPRESAID, CODIGO, NOMBRE, ANOFIS, ARCHIVO, REALIZABACKUP, REALIZARESTORE)
 VALUES (1, "001", "EMPRESA UNO", "2019", "$folder/EMP1.GDB", "N", "S");
SQL
cat >"$folder/company.sql" <<'SQL'
CREATE TABLE ASIENTOS (ID INTEGER NOT NULL PRIMARY KEY, DETALLE VARCHAR(60));
COMMIT;
SET TERM ^ ;
EXECUTE BLOCK AS DECLARE I INTEGER = 0; BEGIN WHILE (I < 20000) DO BEGIN
INSERT INTO ASIENTOS VALUES (:I, 'asiento ' || :I); I = I + 1; END END^
SET TERM ; ^
SQL
"$root/scripts/firebird-create-db.sh" "$folder" ADMIN.GDB "$folder/admin.sql" >/dev/null
"$root/scripts/firebird-create-db.sh" "$folder" EMP1.GDB "$folder/company.sql" >/dev/null
printf 'SERVIDOR=localhost\nRUTABD=%s\nRUTABACKUP=%s/Backups/\n' "$folder/ADMIN.GDB" "$folder" \
    >"$folder/ADMINBD.inf"
printf '#!/bin/sh\nexit 0\n' >"$folder/gfixonline.Bat"
chmod 0755 "$folder/gfixonline.Bat"

rows() {
    echo "SELECT COUNT(*) FROM ASIENTOS;" |
        isql-fb -q -sql_dialect 1 "localhost:$folder/EMP1.GDB" 2>/dev/null | awk 'NF==1 && $1 ~ /^[0-9]+$/ {print $1}'
}
server_up() { (exec 3<>/dev/tcp/127.0.0.1/3050) 2>/dev/null; }

failures=0
for delay in "${delays[@]}"; do
    # Former databases of earlier rounds would take this minute's copy name.
    rm -f "$folder"/EMP1Copia-*.GDB
    (cd "$folder" && exec "$program" --run-now >"$folder/run.out" 2>&1) &
    pid=$!
    sleep "$delay"
    kill -KILL "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true

    if [[ -e "$folder/EMP1.GDB" ]] && server_up && [[ "$(rows)" == 20000 ]]; then
        echo "kill at ${delay}s: database in place and open"
        continue
    fi
    # The next run puts it right: the database back and the service started.
    missing=no
    [[ -e "$folder/EMP1.GDB" ]] || missing=yes
    (cd "$folder" && timeout 300 "$program" --run-now >"$folder/next.out" 2>&1) || true
    if [[ "$(rows)" != 20000 ]]; then
        echo "kill at ${delay}s: FAILED, the database is not back after the next run" >&2
        failures=$((failures + 1))
    elif [[ $missing == yes ]] && ! grep -q "Se restituye la base de datos" "$folder/next.out"; then
        echo "kill at ${delay}s: FAILED, the database came back without a log line" >&2
        failures=$((failures + 1))
    else
        echo "kill at ${delay}s: put right by the next run (database was missing: $missing)"
    fi
done
# Leave the server running.
server_up || /etc/init.d/firebird3.0 start >/dev/null
echo "${#delays[@]} kills, $failures failures"
((failures == 0))
