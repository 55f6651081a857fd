#!/usr/bin/env bash
# Cross-builds krvbackup.exe for 64-bit Windows into build-windows/ with Debian's
# mingw-w64 (g++-mingw-w64-x86-64-posix), from the same sources as the Linux build:
#   scripts/build-windows.sh            the program (console front ends; the window only
#                                       where Qt6 for Windows is found)
#   scripts/build-windows.sh --tests    the program and the tests that scripts/test-windows.sh
#                                       runs under wine
#   scripts/build-windows.sh --installer the program and its setup program (CPack's NSIS
#                                       generator, makensis of Debian's nsis):
#                                       build-windows/krvbackup-<version>-setup.exe
# The program is linked statically: build-windows/krvbackup.exe needs no compiler DLL.
# With KRV_WERROR=ON in the environment every warning is an error (CI sets it).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${KRV_WINDOWS_BUILD:-$root/build-windows}

parts=(-DKRV_BUILD_TESTS=OFF)
targets=(--target krvbackup)
installer=
case "${1:-}" in
"") ;;
--installer)
    installer=1
    if ! command -v makensis >/dev/null; then
        echo "makensis not found (Debian: nsis)" >&2
        exit 1
    fi
    ;;
--tests)
    # Debian's GoogleTest sources (googletest), built by the cross compiler.
    parts=(-DKRV_BUILD_TESTS=ON -DKRV_GTEST_SOURCE=/usr/src/googletest)
    targets=(--target krvbackup krv_windows_tests)
    ;;
*)
    echo "usage: $0 [--tests | --installer]" >&2
    exit 2
    ;;
esac
if ! command -v x86_64-w64-mingw32-g++-posix >/dev/null; then
    echo "x86_64-w64-mingw32-g++-posix not found (Debian: g++-mingw-w64-x86-64-posix)" >&2
    exit 1
fi
cmake -S "$root" -B "$build" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKRV_BUILD_BENCH=OFF "${parts[@]}" \
    -DKRV_WERROR="${KRV_WERROR:-OFF}" >/dev/null
cmake --build "$build" -j"${KRV_JOBS:-$(nproc)}" "${targets[@]}"
if [[ -n $installer ]]; then
    (cd "$build" && cpack -G NSIS)
fi
