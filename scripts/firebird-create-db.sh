#!/usr/bin/env bash
# Creates a throwaway SQL dialect 1 database through the running Firebird server:
#   scripts/firebird-create-db.sh FOLDER NAME [SQL-FILE]
# FOLDER is created when missing and given to the server's group (mode 2770, never
# writable by others), so that the server (user firebird) can write into it; the
# database FOLDER/NAME then belongs to the server.
# SQL-FILE, when given, is run on the new database (dialect 1: text in double quotes).
# Prints the database's path. Needs the login of scripts/firebird-env.sh.
set -euo pipefail
if (($# < 2)); then
    echo "usage: $0 FOLDER NAME [SQL-FILE]" >&2
    exit 2
fi
root=$(cd "$(dirname "$0")/.." && pwd)
if [[ -z "${ISC_PASSWORD:-}" ]]; then
    # shellcheck source=firebird-env.sh
    . "$root/scripts/firebird-env.sh"
fi
mkdir -p "$1"
[[ "$(stat -c %G "$1")" == firebird ]] || chgrp firebird "$1"
[[ "$(stat -c %a "$1")" == 2770 ]] || chmod 2770 "$1"
path="$(cd "$1" && pwd)/$2"
quoted=${path//\'/\'\'}
{
    echo "SET SQL DIALECT 1;"
    echo "CREATE DATABASE 'localhost:$quoted' PAGE_SIZE 4096;"
    if (($# >= 3)); then
        cat "$3"
        echo "COMMIT;"
    fi
} | isql-fb -q -bail
echo "$path"
