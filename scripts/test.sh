#!/usr/bin/env bash
# The test commands:
#   scripts/test.sh             installs what is missing, starts the Firebird server that
#                               the tests use, builds everything into build/ and runs every
#                               test
#   scripts/test.sh --quick     builds into build/ what the tests labelled unit run, and
#                               runs them: no server, no root, nothing installed
#   scripts/test.sh --sanitize [--server]
#                               builds the same into build-asan/ with AddressSanitizer and
#                               UndefinedBehaviorSanitizer (no window, no benchmark) and
#                               runs them; with --server also the tests that start the
#                               program against the server; any report fails the run
#                               (scripts/sanitize.sh; CI runs it with --server)
# Further arguments go to ctest. With KRV_WERROR=ON in the environment every warning is
# an error (CI sets it).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

mode=full
case "${1:-}" in
--quick | --sanitize)
    mode=${1#--}
    shift
    ;;
esac

case "$mode" in
full)
    "$root/scripts/setup-deps.sh"
    "$root/scripts/firebird-setup.sh"
    # shellcheck source=firebird-env.sh
    . "$root/scripts/firebird-env.sh"
    "$root/scripts/build.sh"
    cd "$root/build"
    ctest --output-on-failure -j"$(nproc)" "$@"
    ;;
quick)
    "$root/scripts/build.sh" --unit-tests
    cd "$root/build"
    ctest --output-on-failure -j"$(nproc)" -L unit "$@"
    ;;
sanitize)
    exec "$root/scripts/sanitize.sh" "$@"
    ;;
esac
