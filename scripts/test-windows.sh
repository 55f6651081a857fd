#!/usr/bin/env bash
# Cross-builds the Windows program and its tests into build-windows/ (scripts/
# build-windows.sh --tests) and runs the tests labelled windows under wine, through
# CTest's cross-compiling emulator: every test that needs no database server, and the
# Windows-only ones (the platform's Windows files, the service control over wine's
# service manager with stand-in services). Each run starts from a fresh wine prefix,
# build-windows/wineprefix; the prefix's wineserver is ended afterwards.
#   scripts/test-windows.sh [CTEST OPTION...]   e.g. -R WindowsFiles
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${KRV_WINDOWS_BUILD:-$root/build-windows}

for tool in x86_64-w64-mingw32-g++-posix wine wineserver; do
    if ! command -v "$tool" >/dev/null; then
        echo "$tool not found (Debian: g++-mingw-w64-x86-64-posix, wine, wine64)" >&2
        exit 1
    fi
done

export WINEPREFIX=$build/wineprefix WINEDEBUG=-all
# No Mono or Gecko for the prefix: the tests need neither, and wine would ask for them.
export WINEDLLOVERRIDES="mscoree,mshtml="
mkdir -p "$build"
if [[ -d $WINEPREFIX ]]; then
    wineserver -k 2>/dev/null || true
    rm -rf "$WINEPREFIX"
fi
trap 'wineserver -k 2>/dev/null || true' EXIT
wine wineboot --init
wineserver -w
# One wineserver for the whole run: left to itself it ends a few seconds after its last
# client, and a test starting in that moment fails with "recvmsg: Connection reset by
# peer". The trap above ends it. The prefix's own processes (services.exe, explorer.exe)
# then live as long as the wineserver: they are started here, with no pipe of a test's
# or of the test discovery's on their standard streams, which would then never close.
wineserver -p
wine wineboot </dev/null >/dev/null 2>&1

KRV_WINDOWS_BUILD=$build "$root/scripts/build-windows.sh" --tests
ctest --test-dir "$build" -L windows -j"$(nproc)" --output-on-failure "$@"
