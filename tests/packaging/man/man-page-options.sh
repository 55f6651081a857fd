#!/usr/bin/env bash
# Compares the manual page krvbackup(8), as man shows it, with `krvbackup --help`:
# - every option that --help names has an entry in the page's OPTIONS, and every entry
#   there is an option that --help names;
# - the page's SYNOPSIS lines are the usage lines of --help;
# - every environment variable that --help names is in the page's ENVIRONMENT.
#   man-page-options.sh PROGRAM PAGE
set -euo pipefail
program=$1
page=$2

failures=0
fail() {
    echo "FAILED: $*" >&2
    failures=$((failures + 1))
}
# Lines of one section of the page (the heading at the left margin, the body indented).
section() { awk -v name="$1" '/^[^ ]/ {on = ($0 == name); next} on' <<<"$text"; }
# Each option, like "--run-now" or "-h", that a text names, once, sorted.
options() { grep -oE '(^|[^[:alnum:]-])--?[[:alpha:]][[:alnum:]-]*' | sed -E 's/^[^-]*//' | sort -u; }
# The lines of a list joined by single spaces.
oneline() { tr '\n' ' ' <<<"$1" | sed -E 's/ +$//'; }
compare() { # compare WHAT HELP-LIST PAGE-LIST
    local missing extra
    missing=$(comm -23 <(echo "$2") <(echo "$3"))
    extra=$(comm -13 <(echo "$2") <(echo "$3"))
    [[ -z "$missing" ]] || fail "$1 in --help, not in the manual page: $(oneline "$missing")"
    [[ -z "$extra" ]] || fail "$1 in the manual page, not in --help: $(oneline "$extra")"
}

help=$("$program" --help)
# Plain text, as man lays it out, without hyphenation or adjustment that would split a name.
text=$(sed -e '1i .nh' -e '1i .ad l' "$page" | groff -man -Tascii -P-cbou -rLL=200n 2>&1)

# Options: the terms of the page's OPTIONS (lines at the first indent that begin with a
# dash), against every option that --help names anywhere.
help_options=$(options <<<"$help")
page_options=$(section OPTIONS | grep -E '^ {7}-' | options)
echo "--help:      $(oneline "$help_options")"
echo "manual page: $(oneline "$page_options")"
[[ -n "$help_options" ]] || fail "no option found in --help"
compare options "$help_options" "$page_options"

# Usage forms: "Usage: krvbackup ..." and the lines under it (a form too long for one
# line goes on in the next, which begins with "["), against the SYNOPSIS lines.
help_usage=$(awk '/^Usage: / {sub(/^Usage: +/, ""); form = $0; on = 1; next}
                  on && /^ +krvbackup/ {print form; sub(/^ +/, ""); form = $0; next}
                  on && /^ +\[/ {sub(/^ +/, ""); form = form " " $0; next}
                  on {print form; on = 0}
                  END {if (on) print form}' <<<"$help" | sort)
page_usage=$(section SYNOPSIS | sed -E 's/^ +//; /^$/d' | sort)
[[ -n "$help_usage" ]] || fail "no usage line found in --help"
compare "usage lines" "$help_usage" "$page_usage"

# Environment variables named after "Environment:" in --help.
help_variables=$(sed -n '/^Environment:/,$p' <<<"$help" | grep -oE '\b[A-Z][A-Z0-9]*_[A-Z0-9_]+\b' | sort -u)
page_variables=$(section ENVIRONMENT | grep -oE '\b[A-Z][A-Z0-9]*_[A-Z0-9_]+\b' | sort -u)
[[ -n "$help_variables" ]] || fail "no environment variable found in --help"
missing=$(comm -23 <(echo "$help_variables") <(echo "$page_variables"))
[[ -z "$missing" ]] || fail "environment variables in --help, not in the manual page: $(oneline "$missing")"

if ((failures > 0)); then
    echo "$failures failures" >&2
    exit 1
fi
echo "The manual page lists what --help lists."
