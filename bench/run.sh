#!/usr/bin/env bash
# Runs the backup and restore benchmark: builds krvbench, generates the database once
# (at least 200 MB by default) and times IBBackup/IBRestore against fbsvcmgr.
#   bench/run.sh [FOLDER [SIZE_MB [ROUNDS]]]
# The server must run (scripts/firebird-setup.sh). FOLDER defaults to /var/tmp/krvbench.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
folder=${1:-/var/tmp/krvbench}
size=${2:-200}
rounds=${3:-3}
# shellcheck source=../scripts/firebird-env.sh
. "$root/scripts/firebird-env.sh"
"$root/scripts/build.sh"
"$root/build/bench/krvbench" generate "$folder" "$size"
"$root/build/bench/krvbench" run "$folder" "$rounds"
