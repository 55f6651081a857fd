// An interposed renameat2 for the process-level fault tests: loaded with LD_PRELOAD into
// the program, it lets every call through and kills the process with SIGKILL right after
// the Nth call of a chosen kind has succeeded, as a power cut or the OOM killer would at
// that very moment. Not part of the program.
//
//   KRV_KILL_AFTER_RENAME=exchange:N     after the Nth successful RENAME_EXCHANGE
//   KRV_KILL_AFTER_RENAME=noreplace:N    after the Nth successful RENAME_NOREPLACE
//
// It can also make calls fail, as a disk that gives out would: every call of the kind
// from the Nth on fails with EIO, changing nothing (EIO, not EINVAL: the no-replace
// rename takes EINVAL for a file system without the flag and links instead).
//
//   KRV_FAIL_RENAME=exchange:N           from the Nth RENAME_EXCHANGE on
//   KRV_FAIL_RENAME=noreplace:N          from the Nth RENAME_NOREPLACE on
//
// And it can kill the process right after a successful lstat of a chosen file, the
// program's first look at a file that someone else (the database server) made:
//
//   KRV_KILL_AT_LSTAT=TEXT:N             after the Nth successful lstat of a path
//                                        that contains TEXT
//
// The settings and LD_PRELOAD are taken out of the environment when the library is
// loaded, so that nothing the program starts (the batch file, the service's commands, a
// server daemon) loads it or counts renames of its own.
#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {

unsigned gKind = 0;           // RENAME_EXCHANGE or RENAME_NOREPLACE; 0: never kill
long gAfter = 0;              // the call after which the process is killed
std::atomic<long> gCalls{0};  // successful calls of that kind so far

unsigned gFailKind = 0;           // the kind of call that fails; 0: none
long gFailFrom = 0;               // the first call that fails
std::atomic<long> gFailCalls{0};  // calls of that kind so far

char gStatText[256] = "";  // "": never kill at an lstat
long gStatAfter = 0;
std::atomic<long> gStatCalls{0};

using RenameAt2 = int (*)(int, const char*, int, const char*, unsigned);

// "exchange:N" or "noreplace:N" into the kind and N.
void readKindAndCount(const char* variable, unsigned& kind, long& count) {
    const char* setting = std::getenv(variable);
    if (setting != nullptr) {
        const char* colon = std::strchr(setting, ':');
        if (colon != nullptr) {
            const std::size_t length = static_cast<std::size_t>(colon - setting);
            if (length == 8 && std::strncmp(setting, "exchange", length) == 0) {
                kind = RENAME_EXCHANGE;
            } else if (length == 9 && std::strncmp(setting, "noreplace", length) == 0) {
                kind = RENAME_NOREPLACE;
            }
            count = std::strtol(colon + 1, nullptr, 10);
        }
    }
    ::unsetenv(variable);
}

__attribute__((constructor)) void readSetting() {
    readKindAndCount("KRV_KILL_AFTER_RENAME", gKind, gAfter);
    readKindAndCount("KRV_FAIL_RENAME", gFailKind, gFailFrom);
    if (const char* setting = std::getenv("KRV_KILL_AT_LSTAT")) {
        const char* colon = std::strrchr(setting, ':');
        if (colon != nullptr) {
            const std::size_t length = static_cast<std::size_t>(colon - setting);
            if (length < sizeof gStatText) {
                std::memcpy(gStatText, setting, length);
                gStatText[length] = '\0';
            }
            gStatAfter = std::strtol(colon + 1, nullptr, 10);
        }
    }
    ::unsetenv("KRV_KILL_AT_LSTAT");
    ::unsetenv("LD_PRELOAD");
}

}  // namespace

extern "C" int renameat2(int oldDir, const char* oldPath, int newDir, const char* newPath,
                         unsigned flags) noexcept {
    static const auto next = reinterpret_cast<RenameAt2>(::dlsym(RTLD_NEXT, "renameat2"));
    if (gFailKind != 0 && (flags & gFailKind) != 0 && ++gFailCalls >= gFailFrom) {
        errno = EIO;
        return -1;
    }
    const int result = next(oldDir, oldPath, newDir, newPath, flags);
    if (result == 0 && gKind != 0 && (flags & gKind) != 0 && ++gCalls == gAfter) {
        ::kill(::getpid(), SIGKILL);
    }
    return result;
}

namespace {

using LStat = int (*)(const char*, struct stat*);

int countedLstat(LStat next, const char* path, struct stat* info) noexcept {
    const int result = next(path, info);
    if (result == 0 && gStatText[0] != '\0' && std::strstr(path, gStatText) != nullptr &&
        ++gStatCalls == gStatAfter) {
        ::kill(::getpid(), SIGKILL);
    }
    return result;
}

}  // namespace

extern "C" int lstat(const char* path, struct stat* info) noexcept {
    static const auto next = reinterpret_cast<LStat>(::dlsym(RTLD_NEXT, "lstat"));
    return countedLstat(next, path, info);
}

extern "C" int lstat64(const char* path, struct stat64* info) noexcept {
    static const auto next = reinterpret_cast<LStat>(::dlsym(RTLD_NEXT, "lstat64"));
    return countedLstat(next, path, reinterpret_cast<struct stat*>(info));
}
