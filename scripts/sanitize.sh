#!/usr/bin/env bash
# The tests labelled unit (and, as root, those labelled root), built with AddressSanitizer,
# its leak checker and UndefinedBehaviorSanitizer into build-asan/, without the window and
# the benchmark, and run; the program they start is built the same way. Any report fails
# the run, whether it came from a test or from a program a test started, and whatever the
# test made of that program's exit status: the sanitizers write their reports into
# build-asan/sanitizer-reports/, and a run that leaves one there fails. Run as root, the
# unit tests run as the user nobody, which also shows that they need no root.
#   scripts/sanitize.sh [CTEST ARGUMENTS...]      (scripts/test.sh --sanitize runs it)
# With KRV_WERROR=ON in the environment every warning is an error (CI sets it).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
# shellcheck source=lib.sh
. "$root/scripts/lib.sh"
build=$root/build-asan
reports=$build/sanitizer-reports

cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKRV_BUILD_GUI=OFF \
    -DKRV_BUILD_BENCH=OFF -DKRV_BUILD_TESTS=ON -DKRV_SANITIZE=address,undefined \
    -DKRV_WERROR="${KRV_WERROR:-OFF}" >/dev/null
targets=(krv_unit_tests)
if krv_is_root; then
    targets+=(test_server_posix)
fi
cmake --build "$build" -j"$(nproc)" --target "${targets[@]}"

rm -rf "$reports"
mkdir -m 1777 "$reports"
# A report ends the process with status 86, which no test expects of a program; leaks
# are looked for at every exit.
export ASAN_OPTIONS="detect_leaks=1:halt_on_error=1:exitcode=86:detect_stack_use_after_return=1:check_initialization_order=1:strict_init_order=1:log_path=$reports/asan"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1:exitcode=86:log_path=$reports/ubsan"
export LSAN_OPTIONS="suppressions=$root/tests/sanitizers/lsan.supp:print_suppressions=0"

status=0
if krv_is_root; then
    # ctest writes its logs under Testing/.
    mkdir -p "$build/Testing"
    chown -R nobody "$build/Testing"
    runuser -u nobody -- env HOME=/tmp ctest --test-dir "$build" --output-on-failure \
        -j"$(nproc)" -L unit "$@" || status=$?
    ctest --test-dir "$build" --output-on-failure -j"$(nproc)" -L root "$@" || status=$?
else
    ctest --test-dir "$build" --output-on-failure -j"$(nproc)" -L unit "$@" || status=$?
fi

shopt -s nullglob
found=("$reports"/*)
if ((${#found[@]} > 0)); then
    echo "Sanitizer reports:" >&2
    for report in "${found[@]}"; do
        echo "== $report" >&2
        cat "$report" >&2
    done
    status=1
fi
if ((status != 0)); then
    echo "sanitize: FAILED" >&2
fi
exit "$status"
