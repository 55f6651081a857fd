// An interposed renameat2 for the process-level fault tests: loaded with LD_PRELOAD into
// the program, it lets every call through and kills the process with SIGKILL right after
// the Nth call of a chosen kind has succeeded, as a power cut or the OOM killer would at
// that very moment. Not part of the program.
//
//   KRV_KILL_AFTER_RENAME=exchange:N     after the Nth successful RENAME_EXCHANGE
//   KRV_KILL_AFTER_RENAME=noreplace:N    after the Nth successful RENAME_NOREPLACE
//
// The settings and LD_PRELOAD are taken out of the environment when the library is
// loaded, so that nothing the program starts (the batch file, the service's commands, a
// server daemon) loads it or counts renames of its own.
#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>

namespace {

unsigned gKind = 0;           // RENAME_EXCHANGE or RENAME_NOREPLACE; 0: never kill
long gAfter = 0;              // the call after which the process is killed
std::atomic<long> gCalls{0};  // successful calls of that kind so far

using RenameAt2 = int (*)(int, const char*, int, const char*, unsigned);

__attribute__((constructor)) void readSetting() {
    const char* setting = std::getenv("KRV_KILL_AFTER_RENAME");
    if (setting != nullptr) {
        const char* colon = std::strchr(setting, ':');
        if (colon != nullptr) {
            const std::size_t length = static_cast<std::size_t>(colon - setting);
            if (length == 8 && std::strncmp(setting, "exchange", length) == 0) {
                gKind = RENAME_EXCHANGE;
            } else if (length == 9 && std::strncmp(setting, "noreplace", length) == 0) {
                gKind = RENAME_NOREPLACE;
            }
            gAfter = std::strtol(colon + 1, nullptr, 10);
        }
    }
    ::unsetenv("KRV_KILL_AFTER_RENAME");
    ::unsetenv("LD_PRELOAD");
}

}  // namespace

extern "C" int renameat2(int oldDir, const char* oldPath, int newDir, const char* newPath,
                         unsigned flags) noexcept {
    static const auto next = reinterpret_cast<RenameAt2>(::dlsym(RTLD_NEXT, "renameat2"));
    const int result = next(oldDir, oldPath, newDir, newPath, flags);
    if (result == 0 && gKind != 0 && (flags & gKind) != 0 && ++gCalls == gAfter) {
        ::kill(::getpid(), SIGKILL);
    }
    return result;
}
