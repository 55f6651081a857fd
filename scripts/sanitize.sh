#!/usr/bin/env bash
# The tests labelled unit (and, as root, those labelled root), built with AddressSanitizer,
# its leak checker and UndefinedBehaviorSanitizer into build-asan/, without the window and
# the benchmark, and run; the program they start is built the same way. With --server,
# also the tests labelled program: the program started as a child against the real
# Firebird server (as root; the server is started first, as scripts/test.sh does).
#   scripts/sanitize.sh [--server] [--build-only] [CTEST ARGUMENTS...]
# (scripts/test.sh --sanitize runs it); --build-only builds and runs nothing.
# Any report fails the run. The reports of AddressSanitizer and of its leak checker go to
# files in build-asan/sanitizer-reports/, whatever process made them, and a run that
# leaves one there fails, whatever the test made of that process's exit status;
# UndefinedBehaviorSanitizer, in GCC's runtime shared with AddressSanitizer, reports on
# standard error, which the test's output shows for the test's own process. Every report
# ends its process with status 86, which no test expects of a program. Run as root, the
# unit tests run as the user nobody, which also shows that they need no root.
# With KRV_WERROR=ON in the environment every warning is an error (CI sets it).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
# shellcheck source=lib.sh
. "$root/scripts/lib.sh"
build=$root/build-asan
reports=$build/sanitizer-reports

server=no
build_only=no
while (($# > 0)); do
    case "$1" in
    --server) server=yes ;;
    --build-only) build_only=yes ;;
    *) break ;;
    esac
    shift
done
if [[ $server == yes ]] && ! krv_is_root; then
    echo "sanitize: the server tests need root" >&2
    exit 1
fi

# -O1, the sanitizers' usual level, which also builds faster than the -O2 of build/; and
# the standard library's own checks (an index past a vector's end, for one).
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g -D_GLIBCXX_ASSERTIONS" -DKRV_BUILD_GUI=OFF \
    -DKRV_BUILD_BENCH=OFF -DKRV_BUILD_TESTS=ON -DKRV_SANITIZE=address,undefined \
    -DKRV_WERROR="${KRV_WERROR:-OFF}" >/dev/null
targets=(krv_unit_tests)
if krv_is_root; then
    targets+=(test_server_posix)
fi
if [[ $server == yes ]]; then
    targets+=(test_maintenance_program krvkillafterrename)
fi
cmake --build "$build" -j"$(nproc)" --target "${targets[@]}"
[[ $build_only == no ]] || exit 0

rm -rf "$reports"
mkdir -m 1777 "$reports"
# verify_asan_link_order=0: the fault tests preload a stand-in for renameat2 into the
# program, ahead of the sanitizer's runtime.
export ASAN_OPTIONS="detect_leaks=1:halt_on_error=1:exitcode=86:detect_stack_use_after_return=1:check_initialization_order=1:strict_init_order=1:verify_asan_link_order=0:log_path=$reports/asan"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1:exitcode=86"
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
if [[ $server == yes ]]; then
    "$root/scripts/firebird-setup.sh"
    # shellcheck source=firebird-env.sh
    . "$root/scripts/firebird-env.sh"
    # use_tls=0: the leak checker does not read the threads' thread-local storage, which
    # crashes it in a process where the Firebird client library has attached to the
    # server and started its threads (a block held only from there would be reported,
    # never missed).
    LSAN_OPTIONS="$LSAN_OPTIONS:use_tls=0" \
        ctest --test-dir "$build" --output-on-failure -L program "$@" || status=$?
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
