#!/usr/bin/env bash
# Takes a screenshot of the window under Xvfb into docs/window.png, running the program
# in the sample installation (scripts/run-sample.sh makes it).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
out=${1:-$root/docs/window.png}
sample="$root/sample"
[[ -f "$sample/ADMINBD.inf" ]] || { echo "run scripts/run-sample.sh first" >&2; exit 1; }
cd "$sample"
xvfb-run -a -s "-screen 0 1024x768x24" bash -c '
    "$0" &
    pid=$!
    for _ in $(seq 50); do
        # The mapped top-level window of the program: 825 x 581 pixels.
        geometry=$(xwininfo -root -tree 2>/dev/null | grep -o "825x581+[0-9]*+[0-9]*" | head -1)
        [[ -n "$geometry" ]] && break
        sleep 0.2
    done
    sleep 1
    import -window root -crop "$geometry" +repage "$1"
    kill "$pid"
    wait "$pid" || true
' "$root/build/krvbackup" "$out"
echo "$out"
