#!/usr/bin/env bash
# Builds krvbackup, sets up a sample installation under sample/ and runs one
# maintenance run there, headless. With --window, opens the window there instead
# (needs a display).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
mode=${1:-}
"$root/scripts/setup-deps.sh"
"$root/scripts/build.sh"

sample="$root/sample"
mkdir -p "$sample/Backups"
if [[ ! -f "$sample/ADMINBD.inf" ]]; then
    cat >"$sample/ADMINBD.inf" <<INF
SERVIDOR=localhost
RUTABD=$sample/ADMIN.GDB
RUTABACKUP=$sample/Backups/
INF
fi

cd "$sample"
status=0
if [[ "$mode" == "--window" ]]; then
    "$root/build/krvbackup" || status=$?
else
    "$root/build/krvbackup" --headless --run-now || status=$?
fi
echo
echo "Sample installation: $sample (settings: $sample/ADMINBD.inf)"
echo "Backups and the run log: $sample/Backups/"
exit "$status"
