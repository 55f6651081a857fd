#!/bin/bash
# Keeps the layering of src/ true. Fails, naming each file and line, when
#   (a) a file of a layer includes a header of a higher layer, or, outside the server
#       layer, Firebird's ibase.h or a header of the server layer that includes it (the
#       build cannot refuse these where ibase.h lies among the system's headers), or
#   (b) a file outside the platform layer (src/platform, and the -posix/-win32 files
#       that implement a layer's interface for one system) calls the operating system
#       directly: one of the calls listed below, as ::name( or name( (comments and
#       string and character literals are left out first; member calls such as
#       log.close(, QWidget::close( or close() without arguments, and declarations
#       such as "void close(int)", are not calls of the system), or names the C
#       library's `environ`, or
#   (c) a file that is not a -win32 file (Name-win32.cpp, Name-win32.h) includes
#       <windows.h> or another header of the Windows API, or calls one of the Windows
#       functions listed below, or
#   (d) a file outside the settings and platform layers reads the environment (getenv):
#       the settings are read once, by the settings layer, and passed down.
# Usage: check-layers.sh [SOURCE_ROOT]   (the repository; default: two folders up)
set -euo pipefail

root=${1:-$(cd "$(dirname "$0")/../../.." && pwd)}
cd "$root"

# Lowest first: a file may include headers of its own layer and of the ones before it.
layers="base platform settings logs server maintenance app"

calls='open|openat|creat|close|read|write|pread|pwrite|rename|renameat|renameat2|link|linkat'
calls+='|symlink|symlinkat|unlink|unlinkat|mkdir|mkdirat|rmdir|fstat|fstatat|stat|lstat'
calls+='|statvfs|fstatvfs|statfs|flock|fcntl|fsync|fdatasync|ftruncate|lseek|mkstemp|mkostemp'
calls+='|posix_spawn|posix_spawnp|posix_spawn_[a-z_]+|posix_spawnattr_[a-z_]+|fork|vfork'
calls+='|execl|execlp|execle|execv|execve|execvp|execvpe|system|popen|kill|killpg|waitpid'
calls+='|wait|sigaction|signal|sigprocmask|pthread_sigmask|sigwait|pipe|pipe2|poll|select'
calls+='|dup|dup2|dup3|dlopen|dlsym|dlclose|chown|chmod|fchown|fchmod|fchownat|fchmodat'
calls+='|lchown|getpwnam|getgrnam|getpwuid|getgrgid|opendir|fdopendir|readdir|closedir|access'
calls+='|faccessat|readlink|readlinkat|chdir|isatty|ioctl|setrlimit|getrlimit|prctl|umask'
# The C library's functions that only POSIX has.
calls+='|localtime_r|gmtime_r|strerror_r|getpid|getppid|geteuid|getuid|getegid|getgid|realpath'

# The Windows API: its headers, and the functions the platform's Windows files call.
winheaders='windows\.h|winsvc\.h|winbase\.h|winnt\.h|winreg\.h|aclapi\.h|sddl\.h'
winheaders+='|shellapi\.h|processthreadsapi\.h|fileapi\.h|io\.h'
wincalls='CreateFile[AW]|MoveFile[AW]?|MoveFileEx[AW]|ReplaceFile[AW]|DeleteFile[AW]'
wincalls+='|CreateDirectory[AW]|FindFirstFile[AW]|GetFileAttributes[AW]|GetFileAttributesEx[AW]'
wincalls+='|CreateProcess[AW]|ShellExecute[AW]|ShellExecuteEx[AW]|LoadLibrary[AW]|LoadLibraryEx[AW]'
wincalls+='|GetProcAddress|FreeLibrary|LockFileEx|UnlockFileEx|CloseHandle|WaitForSingleObject'
wincalls+='|CreateJobObject[AW]|AssignProcessToJobObject|TerminateJobObject|TerminateProcess'
wincalls+='|OpenSCManager[AW]|OpenService[AW]|StartService[AW]|ControlService|QueryServiceStatus'
wincalls+='|QueryServiceStatusEx|EnumDependentServices[AW]|CloseServiceHandle|CreateService[AW]'
wincalls+='|DeleteService|GetTickCount|GetTickCount64|Sleep|SetConsoleCtrlHandler|GetLastError'
wincalls+='|RegGetValue[AW]|RegOpenKeyEx[AW]|GetSecurityInfo|GetNamedSecurityInfo[AW]|SetErrorMode'
wincalls+='|GetDiskFreeSpaceEx[AW]|MultiByteToWideChar|WideCharToMultiByte|GetEnvironmentStrings[AW]?'

# The server's headers that include ibase.h, directly or through one another.
firebird="ibase.h"
while :; do
    found=$firebird
    for header in src/server/*.h; do
        name="server/${header##*/}"
        case " $found " in *" $name "*) continue ;; esac
        for included in $firebird; do
            if grep -qE "^[[:space:]]*#[[:space:]]*include[[:space:]]*[<\"]${included}[>\"]" \
                "$header"; then
                found+=" $name"
                break
            fi
        done
    done
    [ "$found" = "$firebird" ] && break
    firebird=$found
done

mapfile -t files < <(find src -type f \( -name '*.cpp' -o -name '*.h' \) | sort)
if [ "${#files[@]}" -eq 0 ]; then
    echo "no sources under $root/src" >&2
    exit 2
fi

awk -v layers="$layers" -v calls="$calls" -v firebird="$firebird" -v winheaders="$winheaders" \
    -v wincalls="$wincalls" '
BEGIN {
    n = split(layers, order, " ")
    for (i = 1; i <= n; i++) rank[order[i]] = i
    callPattern = "^(::)?(" calls ")[ \t]*\\("
    split(firebird, fb, " ")
    for (i in fb) seesFirebird[fb[i]] = 1
    split("return throw co_return co_await else do case not and or", kw, " ")
    for (i in kw) keyword[kw[i]] = 1
    bad = 0
}
FNR == 1 {
    inBlock = 0
    split(FILENAME, part, "/")
    layer = part[2]
    platformFile = (layer == "platform" || FILENAME ~ /-(posix|win32)\.cpp$/)
    windowsFile = (FILENAME ~ /-win32\.(cpp|h)$/)
}
function report(what) {
    printf "%s:%d: %s\n", FILENAME, FNR, what
    bad = 1
}
{
    raw = $0
    # Comments and literals out, the line kept in place.
    line = ""
    s = raw
    while (length(s) > 0) {
        if (inBlock) {
            end = index(s, "*/")
            if (end == 0) { s = ""; break }
            s = substr(s, end + 2)
            inBlock = 0
            continue
        }
        c = substr(s, 1, 1)
        two = substr(s, 1, 2)
        if (two == "//") break
        if (two == "/*") { inBlock = 1; s = substr(s, 3); line = line " "; continue }
        if (c == "\"" || c == "'\''") {
            # A literal: up to its closing quote, escapes skipped.
            j = 2
            while (j <= length(s)) {
                d = substr(s, j, 1)
                if (d == "\\") { j += 2; continue }
                if (d == c) break
                j++
            }
            keep = substr(s, 1, j)
            if (line ~ /^[ \t]*#[ \t]*include[ \t]*$/) line = line keep
            else line = line c c
            s = substr(s, j + 1)
            continue
        }
        line = line c
        s = substr(s, 2)
    }

    # (a) includes of a higher layer
    if (line ~ /^[ \t]*#[ \t]*include/) {
        header = line
        sub(/^[ \t]*#[ \t]*include[ \t]*[<"]/, "", header)
        sub(/[>"].*$/, "", header)
        # (c) the headers of the Windows API
        if (!windowsFile && tolower(header) ~ ("^(" winheaders ")$"))
            report("includes " header " of the Windows API outside a -win32 file")
        if ((header in seesFirebird) && layer != "server")
            report("includes " header ", which sees Firebird'\''s ibase.h, outside the server layer")
        if (index(header, "/") > 0) {
            folder = substr(header, 1, index(header, "/") - 1)
            if ((folder in rank) && (layer in rank) && rank[folder] > rank[layer])
                report("layer " layer " includes " header " of the higher layer " folder)
        }
        next
    }

    # (c) calls of the Windows API
    if (!windowsFile) {
        rest = line
        while (match(rest, "(::)?(" wincalls ")[ \t]*\\(")) {
            start = RSTART
            name = substr(rest, RSTART, RLENGTH)
            before = substr(rest, 1, start - 1)
            rest = substr(rest, start + RLENGTH)
            prev = substr(before, length(before), 1)
            if (prev ~ /[A-Za-z0-9_.>]/) continue
            if (substr(name, 1, 2) != "::" && prev == ":") continue
            gsub(/[ \t]*\($/, "", name)
            sub(/^::/, "", name)
            report("calls the Windows API (" name ") outside a -win32 file")
        }
    }

    # (d) the environment, read once by the settings layer
    if (layer != "settings" && !platformFile &&
        match(line, /(^|[^A-Za-z0-9_.>:])(std::|::)?getenv[ \t]*\(/))
        report("reads the environment (getenv) outside the settings layer")

    # (b) calls of the operating system
    if (platformFile) next
    if (match(line, /(^|[^A-Za-z0-9_.>:])environ([^A-Za-z0-9_]|$)/))
        report("reads the C library'\''s environ outside the platform layer")
    rest = line
    offset = 0
    while (match(rest, "(::)?(" calls ")[ \t]*\\(")) {
        start = RSTART
        name = substr(rest, RSTART, RLENGTH)
        before = substr(rest, 1, start - 1)
        rest = substr(rest, start + RLENGTH)
        prev = substr(before, length(before), 1)
        # Part of a longer name (fopen, mkdir_p), or a member (x.close(, p->close().
        if (prev ~ /[A-Za-z0-9_.>]/) continue
        if (substr(name, 1, 2) == "::") {
            # Qualified by a class or namespace (QWidget::close): not the system'\''s.
            if (prev ~ /[A-Za-z0-9_>]/) continue
        } else {
            if (prev == ":") continue
            # Every call listed but fork takes arguments: "close()" is a member function.
            if (rest ~ /^[ \t]*\)/ && name !~ /^v?fork/) continue
            # A declaration or definition ("void close()"): a word, not a keyword, before it.
            b = before
            sub(/[ \t]+$/, "", b)
            if (b ~ /[A-Za-z0-9_]$/) {
                match(b, /[A-Za-z_][A-Za-z0-9_]*$/)
                word = substr(b, RSTART, RLENGTH)
                if (!(word in keyword)) continue
            }
        }
        gsub(/[ \t]*\($/, "", name)
        report("calls the operating system (" name ") outside the platform layer")
    }
}
END { exit bad }
' "${files[@]}"
echo "layers: every include goes downwards; OS calls only in the platform layer;" \
    "the Windows API only in -win32 files; the environment read by the settings layer"
