#!/usr/bin/env bash
# The test command: installs what is missing, starts the Firebird server that the tests
# use, builds, and runs every test.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup-deps.sh"
"$root/scripts/firebird-setup.sh"
# shellcheck source=firebird-env.sh
. "$root/scripts/firebird-env.sh"
"$root/scripts/build.sh"
cd "$root/build"
ctest --output-on-failure -j"$(nproc)" "$@"
