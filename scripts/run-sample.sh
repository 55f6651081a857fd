#!/usr/bin/env bash
# Sets up a sample installation and runs krvbackup there once, headless:
#   scripts/run-sample.sh [--window] [--folder DIR] [--program FILE]
# Installs what the program and the server need when it is missing (nothing that only
# the tests need), builds the program alone, starts the local Firebird server and
# creates, from scratch every time, a sample installation in sample/: "ADMINBD.inf" and
# a "gfixonline.Bat" that validates a restored database with the server's gfix, in a
# folder only root may write; and in its data folder datos/, which the server's group may
# write, an admin database ADMIN.GDB whose register EMPRESAS holds three companies (one
# of the current fiscal year, one of 2019, one with REALIZARESTORE "S") and their
# databases EMPRESA1-3.GDB with a few hundred rows each. Then runs
# `krvbackup --headless --run-now` there (about 15 seconds: every company is backed up,
# two are rebuilt, each with a pause of 5 seconds after its batch file, KRV_BATCH_PAUSE)
# and prints where the backups, the rebuilt databases and the run log are. Exits with the
# program's exit status.
#   --window        opens the window in the sample installation instead (needs a display)
#   --folder DIR    the sample installation goes to DIR instead of sample/ (DIR is
#                   removed first; the Firebird server's user must be able to reach it)
#   --program FILE  runs this krvbackup; nothing is installed or built (the tests use it)
# Run as root, or as a user with sudo: the cycle stops and starts the database service.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

mode=headless
sample="$root/sample"
program=""
while (($# > 0)); do
    case "$1" in
    --window) mode=window ;;
    --folder)
        sample=${2:?--folder needs a folder}
        shift
        ;;
    --program)
        program=${2:?--program needs a file}
        shift
        ;;
    *)
        echo "usage: $0 [--window] [--folder DIR] [--program FILE]" >&2
        exit 2
        ;;
    esac
    shift
done

# shellcheck source=lib.sh
. "$root/scripts/lib.sh"

if [[ -z "$program" ]]; then
    # What the program needs, and the program alone: no tests, no benchmark.
    "$root/scripts/setup-deps.sh" --program
    "$root/scripts/build.sh" --program
    program="$root/build/krvbackup"
fi
program=$(cd "$(dirname "$program")" && pwd)/$(basename "$program")
[[ -x "$program" ]] || { echo "no program at $program" >&2; exit 1; }
"$root/scripts/firebird-setup.sh"
# shellcheck source=firebird-env.sh
. "$root/scripts/firebird-env.sh"

mkdir -p "$(dirname "$sample")"
sample="$(cd "$(dirname "$sample")" && pwd)/$(basename "$sample")"

# Anything of a former sample that the server still has open would stay in its cache
# under a removed name: the server must hold no database of that folder.
attached=$(fbsvcmgr localhost:service_mgr -info_svr_db_info | grep -F "$sample/" || true)
if [[ -n "$attached" ]]; then
    echo "The Firebird server has databases of $sample open:" >&2
    echo "$attached" >&2
    echo "End what uses them (a krvbackup window there?) and run this again." >&2
    exit 1
fi
# Only a former sample is removed (a sample has its "ADMINBD.inf" from the start).
if [[ -d "$sample" && -n "$(ls -A "$sample")" && ! -e "$sample/ADMINBD.inf" ]]; then
    echo "$sample is not a sample installation; leaving it alone." >&2
    exit 1
fi
krv_as_root rm -rf "$sample"
data="$sample/datos"
# The installation folder is root's alone (krvbackup, running as root, refuses settings,
# a batch file or a journal in a folder that others may write); the server (user
# firebird) creates, backs up and restores the databases in the data folder below it.
mkdir -p "$sample" "$data"
chmod 0755 "$sample"
krv_as_root chgrp firebird "$data"
chmod 2770 "$data"
cat >"$sample/ADMINBD.inf" <<INF
SERVIDOR=localhost
RUTABD=$data/ADMIN.GDB
RUTABACKUP=$sample/Backups/
INF
if ! krv_as_root runuser -u firebird -- test -w "$data" -a -x "$data"; then
    echo "The Firebird server's user cannot write $data (a folder above it is closed" >&2
    echo "to it); pass --folder with a folder it can reach, e.g. /var/tmp/krv-sample." >&2
    exit 1
fi

year=$(date +%Y)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

# The register: as the accounting system makes it, plus REALIZARESTORE for the third
# company. The first pass adds the other schedule columns and gives every company the
# default backup schedule; a company never backed up is due at once.
krv_register_sql REALIZARESTORE >"$scratch/admin.sql"
cat >>"$scratch/admin.sql" <<SQL
INSERT INTO EMPRESAS VALUES (1, "001", "COMERCIALIZADORA ANDINA LTDA", "900123456-1",
 "$year", "$year$(date +%m)", "$data/EMPRESA1.GDB", "N", NULL, "N");
INSERT INTO EMPRESAS VALUES (2, "002", "TRANSPORTES DEL VALLE SAS", "800654321-7",
 "2019", "201912", "$data/EMPRESA2.GDB", "N", NULL, "N");
INSERT INTO EMPRESAS VALUES (3, "003", "INVERSIONES LA MONTANA SA", "901987654-3",
 "$((year - 1))", "$((year - 1))12", "$data/EMPRESA3.GDB", "N", NULL, "S");
SQL

# A company's books: a chart of accounts and journal entries, a different number of
# entries per company.
company_sql() {
    cat <<SQL
CREATE TABLE CUENTAS (CODIGO VARCHAR(12) NOT NULL PRIMARY KEY, NOMBRE VARCHAR(60),
 NATURALEZA CHAR(1));
CREATE TABLE ASIENTOS (ASIENTOID INTEGER NOT NULL PRIMARY KEY, FECHA TIMESTAMP,
 CUENTA VARCHAR(12) NOT NULL REFERENCES CUENTAS (CODIGO), DETALLE VARCHAR(60),
 DEBITO NUMERIC(15,2), CREDITO NUMERIC(15,2));
COMMIT;
SET TERM ^ ;
EXECUTE BLOCK AS
DECLARE I INTEGER = 1;
BEGIN
  WHILE (I <= 120) DO BEGIN
    INSERT INTO CUENTAS VALUES (CAST(110500 + :I AS VARCHAR(12)), 'CUENTA ' || :I,
      IIF(MOD(:I, 2) = 0, 'D', 'C'));
    I = I + 1;
  END
  I = 1;
  WHILE (I <= $1) DO BEGIN
    INSERT INTO ASIENTOS VALUES (:I, CAST('1-JAN-$2' AS TIMESTAMP) + MOD(:I, 360),
      CAST(110500 + 1 + MOD(:I, 120) AS VARCHAR(12)), 'COMPROBANTE ' || :I,
      IIF(MOD(:I, 2) = 0, :I * 1000.5, 0), IIF(MOD(:I, 2) = 1, :I * 1000.5, 0));
    I = I + 1;
  END
END^
SET TERM ; ^
SQL
}
company_sql 300 "$year" >"$scratch/empresa1.sql"
company_sql 400 2019 >"$scratch/empresa2.sql"
company_sql 500 "$((year - 1))" >"$scratch/empresa3.sql"

create_db() {
    "$root/scripts/firebird-create-db.sh" "$data" "$1" "$2" >/dev/null
}
create_db ADMIN.GDB "$scratch/admin.sql"
create_db EMPRESA1.GDB "$scratch/empresa1.sql"
create_db EMPRESA2.GDB "$scratch/empresa2.sql"
create_db EMPRESA3.GDB "$scratch/empresa3.sql"

# Run by the cycle on every restored database before it is swapped in. gfix takes the
# login from ISC_USER and ISC_PASSWORD in the environment; its report is kept beside.
cat >"$sample/gfixonline.Bat" <<'BAT'
#!/bin/sh
# Validates the restored database "$1" through the server; the report goes to
# gfixonline.log in the installation folder.
{
    echo "$(date '+%Y-%m-%d %H:%M:%S') gfix -v -full $1"
    gfix -v -full localhost:"$1"
    status=$?
    echo "exit status $status"
} >>gfixonline.log 2>&1
exit $status
BAT
chmod 0755 "$sample/gfixonline.Bat"
# Made by root, or given to root: the installation's files are believed only from root.
if ! krv_is_root; then
    sudo chown root:root "$sample" "$sample/ADMINBD.inf" "$sample/gfixonline.Bat"
fi

# krvbackup runs as root (it stops and starts the service); as another user, through
# sudo, which keeps the login and the display.
run_program() {
    if ! krv_is_root; then
        sudo --preserve-env=ISC_USER,ISC_PASSWORD,LC_TIME,KRV_SERVICE,KRV_BATCH_PAUSE,DISPLAY,XAUTHORITY \
            "$program" "$@"
    else
        "$program" "$@"
    fi
}

# The sample's rebuilds pause 5 seconds after starting gfixonline.Bat, not the program's
# 20: every step shows without the wait (a KRV_BATCH_PAUSE of the environment wins).
export KRV_BATCH_PAUSE=${KRV_BATCH_PAUSE:-5}

echo "Sample installation ready in $sample; running krvbackup there."
cd "$sample"
status=0
if [[ "$mode" == window ]]; then
    run_program || status=$?
else
    run_program --headless --run-now || status=$?
fi

shopt -s nullglob
echo
echo "Sample installation: $sample"
echo "  settings: ADMINBD.inf, batch file: gfixonline.Bat"
echo "Data folder: $data/ (admin database ADMIN.GDB)"
echo "Backups: $sample/Backups/"
for file in "$sample"/Backups/*.GBK; do
    echo "  ${file##*/}"
done
echo "Company databases, rebuilt ones beside their former files (Copia-) and any"
echo "restore file not swapped in (Restore-): $data/"
for file in "$data"/EMPRESA*.GDB; do
    echo "  ${file##*/}"
done
for file in "$sample"/Backups/Log\ Backup\ KRV\ *.txt; do
    echo "Run log: $file"
done
if [[ -e "$sample/gfixonline.log" ]]; then
    echo "Report of gfixonline.Bat: $sample/gfixonline.log"
fi
exit "$status"
