#!/usr/bin/env bash
# Takes a screenshot of the window under Xvfb into docs/window.png: the program runs in
# the sample installation (scripts/run-sample.sh makes it), "Backup Restore Ahora" is
# pressed, and the picture is taken while the run is under way.
#   scripts/screenshot.sh [--folder DIR] [OUTPUT.png [SECONDS]]
#   --folder DIR    the sample installation made with run-sample.sh --folder DIR
#                   (default: sample/); docs/window.png is taken with /srv/datos-krv,
#                   the default data root, as an operator's installation has it
#   SECONDS         into the run: default 6
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
sample="$root/sample"
if [[ "${1:-}" == "--folder" ]]; then
    sample=$(realpath -m "${2:?--folder needs a folder}")
    shift 2
fi
out=$(realpath -m "${1:-$root/docs/window.png}")
after=${2:-6}
[[ -f "$sample/ADMINBD.inf" ]] || { echo "run scripts/run-sample.sh first (with the same --folder)" >&2; exit 1; }
# shellcheck source=lib.sh
. "$root/scripts/lib.sh"
krv_install xdotool >/dev/null
# shellcheck source=firebird-env.sh
. "$root/scripts/firebird-env.sh"
cd "$sample"
# shellcheck disable=SC2016 # the inner bash expands them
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
    IFS="x+" read -r _ _ left top <<<"$geometry"
    # The button "Backup Restore Ahora" (299, 506, 121 x 25 in the window).
    xdotool mousemove $((left + 359)) $((top + 518)) click 1
    sleep "$2"
    import -window root -crop "$geometry" +repage "$1"
    kill "$pid"
    wait "$pid" || true
' "$root/build/krvbackup" "$out" "$after"
echo "$out"
