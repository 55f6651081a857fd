// Starting and waiting for the installation's batch file: see BatchFile.h.
#include "maintenance/BatchFile.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>
#include <utility>
#include <vector>

#include "platform/TrustedFile.h"

extern char** environ;

namespace krv {

namespace {

constexpr const char* kShell = "/bin/sh";

// The spawn's file actions and attributes: each released when it was set up, every call
// that sets them checked.
class SpawnSetup {
public:
    SpawnSetup() {
        actionsError_ = posix_spawn_file_actions_init(&actions_);
        attributesError_ = posix_spawnattr_init(&attributes_);
    }
    ~SpawnSetup() {
        if (actionsError_ == 0) {
            posix_spawn_file_actions_destroy(&actions_);
        }
        if (attributesError_ == 0) {
            posix_spawnattr_destroy(&attributes_);
        }
    }
    SpawnSetup(const SpawnSetup&) = delete;
    SpawnSetup& operator=(const SpawnSetup&) = delete;

    // Standard input, output and error on /dev/null, the working folder `folder`; a group
    // of its own, so a batch file that hangs is ended with all it started; none of the
    // signals that the program blocks or ignores for itself. 0, or the first error.
    int prepare(const std::string& folder) {
        if (actionsError_ != 0) {
            return actionsError_;
        }
        if (attributesError_ != 0) {
            return attributesError_;
        }
        if (int e = posix_spawn_file_actions_addopen(&actions_, 0, "/dev/null", O_RDONLY, 0)) {
            return e;
        }
        if (int e = posix_spawn_file_actions_addopen(&actions_, 1, "/dev/null", O_WRONLY, 0)) {
            return e;
        }
        if (int e = posix_spawn_file_actions_addopen(&actions_, 2, "/dev/null", O_WRONLY, 0)) {
            return e;
        }
        if (int e = posix_spawn_file_actions_addchdir_np(&actions_, folder.c_str())) {
            return e;
        }
        sigset_t none;
        sigset_t all;
        sigemptyset(&none);
        sigfillset(&all);
        if (int e = posix_spawnattr_setsigmask(&attributes_, &none)) {
            return e;
        }
        if (int e = posix_spawnattr_setsigdefault(&attributes_, &all)) {
            return e;
        }
        if (int e = posix_spawnattr_setpgroup(&attributes_, 0)) {
            return e;
        }
        return posix_spawnattr_setflags(
            &attributes_, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);
    }

    // Starts `argv` (its first element the program, relative to the working folder).
    // 0 and the process id, or the error.
    int spawn(const std::vector<std::string>& argv, pid_t& pid) const {
        std::vector<char*> args;
        for (const std::string& arg : argv) {
            args.push_back(const_cast<char*>(arg.c_str()));
        }
        args.push_back(nullptr);
        return ::posix_spawn(&pid, args[0], &actions_, &attributes_, args.data(), environ);
    }

private:
    posix_spawn_file_actions_t actions_{};
    posix_spawnattr_t attributes_{};
    int actionsError_ = 0;
    int attributesError_ = 0;
};

}  // namespace

std::string WhyNotRunnable(const std::string& program, bool& missing) {
    struct stat info {};
    if (::stat(program.c_str(), &info) != 0) {
        const int error = errno;
        struct stat link {};
        if (error == ENOENT && ::lstat(program.c_str(), &link) == 0) {
            return BatchFileText::kBrokenLink;
        }
        if (error == ENOENT) {
            missing = true;
            return "";
        }
        return BatchFileText::kCannotInspect + std::string(std::strerror(error));
    }
    if (S_ISDIR(info.st_mode)) {
        return BatchFileText::kDirectory;
    }
    if (!S_ISREG(info.st_mode)) {
        return BatchFileText::kNotRegularFile;
    }
    // Like sshd's StrictModes: root runs no program that someone else could have written.
    switch (TrustOf(info)) {
        case FileTrust::ForeignOwner:
            return BatchFileText::kForeignOwner + program;
        case FileTrust::WritableByOthers:
            return BatchFileText::kWritableByOthers + program;
        case FileTrust::Trusted:
            break;
    }
    if (::faccessat(AT_FDCWD, program.c_str(), X_OK, AT_EACCESS) != 0) {
        const int error = errno;
        if (error == EACCES) {
            return BatchFileText::kNotExecutable;
        }
        return BatchFileText::kCannotInspect + std::string(std::strerror(error));
    }
    return "";
}

BatchFileStart BatchFile::Start(const std::string& folder, const std::string& restoreFile) {
    BatchFileStart result;
    result.whyNotRun = WhyNotRunnable(folder + "/" + kBatchFileName, result.missing);
    if (result.missing || !result.whyNotRun.empty()) {
        return result;
    }

    SpawnSetup setup;
    if (const int error = setup.prepare(folder); error != 0) {
        result.whyNotRun = BatchFileText::kCannotStart + std::string(std::strerror(error));
        return result;
    }
    const std::string relative = std::string("./") + kBatchFileName;
    pid_t pid = -1;
    int error = setup.spawn({relative, restoreFile}, pid);
    if (error == ENOEXEC) {
        // No "#!" line and not a binary the system knows: a script for the shell, which
        // is what a POSIX shell does with it.
        error = setup.spawn({kShell, relative, restoreFile}, pid);
        if (error != 0) {
            result.whyNotRun = BatchFileText::kCannotStartShell + std::string(std::strerror(error));
            return result;
        }
    } else if (error == ENOENT) {
        // The file is there: what is missing is the program its "#!" line names.
        result.whyNotRun = BatchFileText::kInterpreterMissing;
        return result;
    } else if (error != 0) {
        result.whyNotRun = BatchFileText::kCannotStart + std::string(std::strerror(error));
        return result;
    }
    result.batch.emplace(BatchFile(pid));
    return result;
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
