#!/usr/bin/env bash
# The checks of the sources that need no build, run by CI (.ci/run):
# - shellcheck over every shell script of scripts/, bench/, tests/ and packaging/ (the
#   *.sh files, the package's maintainer scripts and anything else that starts with a
#   shell's #! line) and .ci/run; .shellcheckrc lets it follow the sourced files;
# - clang-format (.clang-format) over every C++ file of src/, tests/ and bench/: a file
#   that it would change fails the check (fix with `clang-format -i FILE`).
# Exits 1 when either finds anything. `scripts/setup-deps.sh` installs both tools.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

for tool in shellcheck clang-format; do
    command -v "$tool" >/dev/null || {
        echo "lint: $tool is missing (scripts/setup-deps.sh installs it)" >&2
        exit 1
    }
done

is_shell_script() {
    [[ "$1" == *.sh ]] || head -n 1 "$1" | grep -qE '^#!(/usr)?/bin/(env )?(ba|da)?sh\b'
}

scripts=(.ci/run)
while IFS= read -r -d '' file; do
    if is_shell_script "$file"; then
        scripts+=("$file")
    fi
done < <(find scripts bench tests packaging -type f -print0 | sort -z)

sources=()
while IFS= read -r -d '' file; do
    sources+=("$file")
done < <(find src tests bench -type f \( -name '*.cpp' -o -name '*.h' \) -print0 | sort -z)

status=0
echo "shellcheck: ${#scripts[@]} scripts"
shellcheck "${scripts[@]}" || status=1
echo "clang-format: ${#sources[@]} files"
clang-format --dry-run -Werror "${sources[@]}" || status=1
if ((status != 0)); then
    echo "lint: FAILED" >&2
fi
exit "$status"
