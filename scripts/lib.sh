# shellcheck shell=bash
# Sourced by the scripts of scripts/, bench/ and tests/: what they share about this
# machine, said once.
#   krv_is_root                  true when running as root
#   krv_as_root CMD...           runs CMD as root: directly when root, else through sudo
#   krv_installed PACKAGE        true when the Debian package is installed
#   krv_install [--no-start] PACKAGE...
#                                installs, with apt-get, those of the packages that are
#                                missing (prints "Installing: ..." first; nothing when
#                                none is); --no-start keeps the installation from
#                                starting any daemon
#   krv_service ACTION [NAME=VALUE...]
#                                start, stop or status of the database service
#                                (firebird3.0): through systemd when it runs the machine,
#                                otherwise through its init script, which gets PATH,
#                                LANG, TZ and the NAME=VALUE settings as its whole
#                                environment (never the caller's ISC_PASSWORD)
#   krv_register_sql [COLUMN... | --schedule]
#                                prints the SQL that makes the company register EMPRESAS
#                                as the accounting system makes it (scripts/sql/
#                                empresas.sql), followed by the additions of the named
#                                schedule columns, or of all of them, exactly as the
#                                program adds them (scripts/sql/empresas-schedule.sql)
#   krv_asientos_sql ROWS WIDTH PREFIX [SUFFIX]
#                                prints the SQL that makes a company database's table
#                                ASIENTOS and fills it with ROWS rows: ID 0 to ROWS-1 and
#                                DETALLE, a VARCHAR(WIDTH) of PREFIX, the ID and SUFFIX
#   krv_one_company_installation FOLDER ROWS WIDTH PREFIX [SUFFIX]
#                                makes FOLDER anew (whatever it held is removed), for the
#                                server's group, through the running server: ADMIN.GDB,
#                                whose register lists one company, "001" "EMPRESA UNO",
#                                rebuilt by the button and never backed up by the pass;
#                                its database EMP1.GDB with the ASIENTOS of
#                                krv_asientos_sql ROWS WIDTH PREFIX [SUFFIX]; and the
#                                installation folder FOLDER/instalacion with the settings
#                                (backups in FOLDER/Backups/) and a gfixonline.Bat that
#                                does nothing. The SQL files stay in FOLDER.
krv_service_name=firebird3.0
krv_scripts_folder=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
krv_sql_folder=$krv_scripts_folder/sql

krv_is_root() { [[ $(id -u) -eq 0 ]]; }

krv_as_root() {
    if krv_is_root; then
        "$@"
    else
        sudo "$@"
    fi
}

krv_installed() {
    dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q 'install ok installed'
}

krv_install() {
    local no_start=no
    if [[ "${1:-}" == --no-start ]]; then
        no_start=yes
        shift
    fi
    local absent=() package
    for package in "$@"; do
        krv_installed "$package" || absent+=("$package")
    done
    ((${#absent[@]} > 0)) || return 0
    echo "Installing: ${absent[*]}"
    krv_as_root env DEBIAN_FRONTEND=noninteractive apt-get update
    # A policy-rc.d that refuses every start keeps the packages' installation from
    # starting a daemon (invoke-rc.d and deb-systemd-invoke ask it); it is removed
    # afterwards unless one was there before.
    local policy=/usr/sbin/policy-rc.d status=0
    if [[ $no_start == yes && ! -e $policy ]]; then
        printf '#!/bin/sh\n# Written by krvbackup scripts/lib.sh while it installs packages.\nexit 101\n' |
            krv_as_root tee "$policy" >/dev/null
        krv_as_root chmod 755 "$policy"
    else
        no_start=no
    fi
    krv_as_root env DEBIAN_FRONTEND=noninteractive \
        apt-get install -y --no-install-recommends "${absent[@]}" || status=$?
    if [[ $no_start == yes ]]; then
        krv_as_root rm -f "$policy"
    fi
    return "$status"
}

krv_service() {
    local action=$1
    shift
    if [[ "$(cat /proc/1/comm 2>/dev/null)" == systemd ]]; then
        if (($# > 0)); then
            echo "krv_service: settings for the service ($*) need its init script;" \
                "systemd runs this machine" >&2
            return 1
        fi
        krv_as_root systemctl "$action" "$krv_service_name"
    else
        local setting
        for setting in "$@"; do
            [[ "$setting" =~ ^[A-Za-z_][A-Za-z0-9_]*= ]] || {
                echo "krv_service: not a NAME=VALUE setting: $setting" >&2
                return 2
            }
        done
        krv_as_root env -i PATH="$PATH" LANG="${LANG:-C}" ${TZ+"TZ=$TZ"} "$@" \
            "/etc/init.d/$krv_service_name" "$action"
    fi
}

krv_register_sql() {
    cat "$krv_sql_folder/empresas.sql"
    if [[ "${1:-}" == --schedule ]]; then
        cat "$krv_sql_folder/empresas-schedule.sql"
        return
    fi
    local column
    for column in "$@"; do
        grep -E "^ALTER TABLE EMPRESAS ADD $column " "$krv_sql_folder/empresas-schedule.sql" || {
            echo "krv_register_sql: no schedule column $column" >&2
            return 1
        }
    done
    echo "COMMIT;"
}

krv_asientos_sql() {
    local rows=$1 width=$2 prefix=$3 suffix=${4:-}
    [[ "$rows" =~ ^[0-9]+$ && "$width" =~ ^[0-9]+$ ]] || {
        echo "krv_asientos_sql: ROWS and WIDTH are whole numbers: $rows $width" >&2
        return 2
    }
    local detail="'${prefix//\'/\'\'}' || :I"
    [[ -z "$suffix" ]] || detail+=" || '${suffix//\'/\'\'}'"
    cat <<SQL
CREATE TABLE ASIENTOS (ID INTEGER NOT NULL PRIMARY KEY, DETALLE VARCHAR($width));
COMMIT;
SET TERM ^ ;
EXECUTE BLOCK AS DECLARE I INTEGER = 0; BEGIN WHILE (I < $rows) DO BEGIN
INSERT INTO ASIENTOS VALUES (:I, $detail); I = I + 1; END END^
SET TERM ; ^
SQL
}

krv_one_company_installation() {
    local folder=$1
    shift
    rm -rf "$folder"
    mkdir -p "$folder"
    # The server's group may write the folder; nobody else.
    chgrp firebird "$folder"
    chmod 2770 "$folder"
    krv_register_sql REALIZABACKUP REALIZARESTORE >"$folder/admin.sql"
    cat >>"$folder/admin.sql" <<SQL
INSERT INTO EMPRESAS (EMPRESAID, CODIGO, NOMBRE, ANOFIS, ARCHIVO, REALIZABACKUP, REALIZARESTORE)
 VALUES (1, "001", "EMPRESA UNO", "2019", "$folder/EMP1.GDB", "N", "S");
SQL
    krv_asientos_sql "$@" >"$folder/company.sql"
    "$krv_scripts_folder/firebird-create-db.sh" "$folder" ADMIN.GDB "$folder/admin.sql" >/dev/null
    "$krv_scripts_folder/firebird-create-db.sh" "$folder" EMP1.GDB "$folder/company.sql" >/dev/null
    # The installation folder is root's alone: krvbackup refuses settings or a batch file
    # in a folder that others may write.
    local install="$folder/instalacion"
    mkdir -m 0755 "$install"
    printf 'SERVIDOR=localhost\nRUTABD=%s\nRUTABACKUP=%s/Backups/\n' "$folder/ADMIN.GDB" "$folder" \
        >"$install/ADMINBD.inf"
    printf '#!/bin/sh\nexit 0\n' >"$install/gfixonline.Bat"
    chmod 0755 "$install/gfixonline.Bat"
}
