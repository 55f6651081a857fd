#!/bin/bash
# check-layers.sh on small source trees of one file each: what it must refuse (with the
# words of its report) and what it must let through. Usage: check-layers-refusals.sh
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# file | content | "" to pass, or the words the report must hold
cases=(
    'src/platform/Files-posix.cpp|#include <windows.h>|includes windows.h of the Windows API'
    'src/server/Service.cpp|#include <winsvc.h>|includes winsvc.h of the Windows API'
    'src/maintenance/Swap.cpp|void f() { MoveFileExW(a, b, 0); }|calls the Windows API (MoveFileExW)'
    'src/platform/Lock-posix.cpp|void f() { ::LockFileEx(h, 0, 0, 1, 0, &o); }|calls the Windows API (LockFileEx)'
    'src/server/Wait.cpp|void f() { Sleep(10); }|calls the Windows API (Sleep)'
    'src/base/Clock.cpp|void f() { localtime_r(&t, &tm); }|calls the operating system (localtime_r)'
    'src/maintenance/Env.cpp|void f() { char** e = environ; }|reads the C library'"'"'s environ'
    'src/platform/Files-win32.cpp|#include <windows.h>|'
    'src/platform/Shared-win32.h|#include <windows.h>|'
    'src/server/Manager-win32.cpp|void f() { OpenSCManagerA(m, 0, 1); Sleep(5); }|'
    'src/platform/Env-posix.cpp|extern char** environ;|'
    'src/maintenance/offsite/Step.cpp|void f() { const char* v = std::getenv("KRV_X"); }|reads the environment (getenv) outside the settings layer'
    'src/server/Client.cpp|void f() { ::getenv("KRV_FBCLIENT"); }|reads the environment (getenv) outside the settings layer'
    'src/settings/EnvironmentSettings.cpp|void f() { std::getenv(name); }|'
    'src/platform/Process-posix.cpp|void f() { getenv("PATH"); }|'
    'src/app/Help.cpp|void f() { settings.getenv(); log.mygetenv(1); }|'
    'src/server/Manager.cpp|void f() { manager_.sleep(5); log.environment(); }|'
    'src/maintenance/Text.cpp|const char* t = "MoveFileExW(a, b) and windows.h";|'
    # A room of a layer (src/maintenance/rebuild) is that layer.
    'src/maintenance/rebuild/Turn.cpp|#include "app/ProgramCore.h"|layer maintenance includes app/ProgramCore.h of the higher layer app'
    'src/maintenance/rebuild/Swap.cpp|void f() { rename(a, b); }|calls the operating system (rename)'
    'src/maintenance/pass/Pass.cpp|#include "maintenance/rebuild/Turn.h"|'
    'src/maintenance/pass/Data.cpp|#include "server/RowSet.h"|'
)
failed=0
for entry in "${cases[@]}"; do
    IFS='|' read -r file content expected <<<"$entry"
    tree="$work/tree"
    rm -rf "$tree"
    mkdir -p "$tree/$(dirname "$file")" "$tree/src/base"
    printf '%s\n' "$content" >"$tree/$file"
    [ -e "$tree/src/base/Base.h" ] || printf '#pragma once\n' >"$tree/src/base/Base.h"
    if report=$("$here/check-layers.sh" "$tree" 2>&1); then
        if [ -n "$expected" ]; then
            echo "not refused: $file: $content" >&2
            failed=1
        fi
    elif [ -z "$expected" ]; then
        echo "refused: $file: $content: $report" >&2
        failed=1
    elif [[ "$report" != *"$file"*"$expected"* ]]; then
        echo "refused for another reason: $file: $content: $report" >&2
        failed=1
    fi
done
exit "$failed"
