#!/usr/bin/env bash
# Configures and builds krvbackup into build/:
#   scripts/build.sh               the program, its tests and the benchmark
#   scripts/build.sh --program     the program alone; the tests and the benchmark are left
#                                  out of the build tree (GoogleTest is not needed)
#   scripts/build.sh --unit-tests  the program and what the tests labelled unit run
# With KRV_WERROR=ON in the environment every warning is an error (CI sets it).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

parts=(-DKRV_BUILD_TESTS=ON -DKRV_BUILD_BENCH=ON)
targets=()
case "${1:-}" in
"") ;;
--program)
    parts=(-DKRV_BUILD_TESTS=OFF -DKRV_BUILD_BENCH=OFF)
    targets=(--target krvbackup)
    ;;
--unit-tests) targets=(--target krv_unit_tests) ;;
*)
    echo "usage: $0 [--program | --unit-tests]" >&2
    exit 2
    ;;
esac
cmake -S "$root" -B "$root/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo "${parts[@]}" \
    -DKRV_WERROR="${KRV_WERROR:-OFF}" >/dev/null
cmake --build "$root/build" -j"$(nproc)" "${targets[@]}"
