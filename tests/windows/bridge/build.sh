#!/usr/bin/env bash
# Builds the test-only fbclient.dll for wine and its check program:
#   tests/windows/bridge/build.sh [OUTPUT-FOLDER]
# OUTPUT-FOLDER (default: build-wine-bridge/ at the top of the source tree) receives
#   fbclient.dll       the bridge: a winelib module (an ELF object with a PE export table)
#                      that wine loads as a builtin DLL when a Windows program asks for
#                      fbclient.dll and finds this file on its search path
#   bridge-check.exe   the Windows check program (mingw-w64, static)
# Needs gcc, winegcc (wine64-tools, libwine-dev), x86_64-w64-mingw32-g++-posix and
# Firebird's ibase.h and libfbclient.so.2 (libfbclient2, firebird-dev). Exits 77 when a
# tool is missing, so that CTest reports the test as skipped rather than failed.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../../.." && pwd)
out=${1:-$root/build-wine-bridge}

mingw=x86_64-w64-mingw32-g++-posix
for tool in gcc winegcc "$mingw"; do
    if ! command -v "$tool" >/dev/null; then
        echo "build.sh: $tool is missing (packages wine64-tools, libwine-dev, g++-mingw-w64-x86-64-posix)" >&2
        exit 77
    fi
done
ibase=/usr/include/ibase.h
if [[ ! -r "$ibase" ]]; then
    echo "build.sh: $ibase is missing (package firebird-dev)" >&2
    exit 77
fi

mkdir -p "$out/include"
# The Windows program sees Firebird's public header and nothing else of /usr/include.
ln -sf "$ibase" "$out/include/ibase.h"

# The Linux half: plain C that calls libfbclient, with Windows-convention entry points.
gcc -std=c11 -O2 -Wall -Wextra -Werror -fPIC -c "$here/fbclient-bridge.c" \
    -o "$out/fbclient-bridge.o"
# winegcc writes fbclient.dll.so; under that name wine would not find it on a Windows
# search path, so it is renamed to the name the program asks for.
winegcc -shared -o "$out/fbclient.dll" "$out/fbclient-bridge.o" "$here/fbclient.spec" \
    -l:libfbclient.so.2
mv -f "$out/fbclient.dll.so" "$out/fbclient.dll"

"$mingw" -std=c++20 -O2 -Wall -Wextra -Werror -static -isystem "$out/include" \
    "$here/bridge-check.cpp" -o "$out/bridge-check.exe"
echo "built $out/fbclient.dll and $out/bridge-check.exe"
