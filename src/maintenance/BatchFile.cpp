#include "maintenance/BatchFile.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <thread>
#include <utility>
#include <vector>

extern char** environ;

namespace krv {

std::optional<BatchFile> BatchFile::Start(const std::string& folder,
                                          const std::string& restoreFile) {
    const std::string program = folder + "/" + kBatchFileName;
    if (::access(program.c_str(), X_OK) != 0) {
        return std::nullopt;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());

    // A group of its own, so a batch file that hangs is ended with all it started; and
    // none of the signals that the program blocks for itself.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none;
    sigemptyset(&none);
    sigset_t all;
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &all);
    posix_spawnattr_setpgroup(&attributes, 0);
    posix_spawnattr_setflags(
        &attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);

    std::string relative = std::string("./") + kBatchFileName;
    std::string argument = restoreFile;
    char* argv[] = {relative.data(), argument.data(), nullptr};
    pid_t pid = -1;
    const int error = ::posix_spawn(&pid, relative.c_str(), &actions, &attributes, argv, environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0) {
        return std::nullopt;
    }
    return BatchFile(pid);
}

BatchFile::BatchFile(BatchFile&& other) noexcept : pid_(std::exchange(other.pid_, -1)) {}

BatchFile::~BatchFile() {
    kill();
}

std::optional<int> BatchFile::WaitAtMost(std::chrono::milliseconds limit) {
    if (pid_ < 0) {
        return -1;
    }
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        int status = 0;
        const pid_t ended = ::waitpid(pid_, &status, WNOHANG);
        if (ended == pid_) {
            pid_ = -1;
            return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        }
        if (ended < 0) {
            pid_ = -1;
            return -1;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            kill();
            return std::nullopt;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

void BatchFile::kill() noexcept {
    if (pid_ < 0) {
        return;
    }
    ::kill(-pid_, SIGKILL);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
}

}  // namespace krv
