// Commands of the init system, started without a shell: see ChildProcess.h.
#include "server/ChildProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

#include "app/UniqueFd.h"

namespace krv {

namespace {

// Output beyond this is read and dropped (the commands' answers are a few lines).
constexpr std::size_t kOutputLimit = 1 << 20;

enum class Grouping {
    NewSession,  // a command that outlives the call (it may start a daemon)
    OwnGroup,    // a command waited for; its whole group is killed when it overruns
};

class SpawnSetup {
public:
    SpawnSetup() {
        actionsReady_ = posix_spawn_file_actions_init(&actions_) == 0;
        attributesReady_ = posix_spawnattr_init(&attributes_) == 0;
    }
    ~SpawnSetup() {
        if (actionsReady_) {
            posix_spawn_file_actions_destroy(&actions_);
        }
        if (attributesReady_) {
            posix_spawnattr_destroy(&attributes_);
        }
    }
    SpawnSetup(const SpawnSetup&) = delete;
    SpawnSetup& operator=(const SpawnSetup&) = delete;

    // Standard input and error on /dev/null, output on the given descriptor (or
    // /dev/null), nothing else open; signals as for a fresh process.
    bool prepare(int outputFd, Grouping grouping) {
        if (!actionsReady_ || !attributesReady_) {
            return false;
        }
        bool ok = posix_spawn_file_actions_addopen(&actions_, 0, "/dev/null", O_RDONLY, 0) == 0;
        if (outputFd >= 0) {
            ok = ok && posix_spawn_file_actions_adddup2(&actions_, outputFd, 1) == 0;
        } else {
            ok =
                ok && posix_spawn_file_actions_addopen(&actions_, 1, "/dev/null", O_WRONLY, 0) == 0;
        }
        ok = ok && posix_spawn_file_actions_addopen(&actions_, 2, "/dev/null", O_WRONLY, 0) == 0;
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 34))
        // Descriptors the process holds without close-on-exec must not reach a daemon,
        // nor its working folder keep the installation folder busy.
        ok = ok && posix_spawn_file_actions_addclosefrom_np(&actions_, 3) == 0;
        ok = ok && posix_spawn_file_actions_addchdir_np(&actions_, "/") == 0;
#endif
        // The caller may block or ignore signals (the headless front end blocks SIGINT
        // and SIGTERM); a service started from here must not inherit that.
        sigset_t none;
        sigset_t all;
        sigemptyset(&none);
        sigfillset(&all);
        ok = ok && posix_spawnattr_setsigmask(&attributes_, &none) == 0;
        ok = ok && posix_spawnattr_setsigdefault(&attributes_, &all) == 0;
        short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
#ifdef POSIX_SPAWN_SETSID
        if (grouping == Grouping::NewSession) {
            flags |= POSIX_SPAWN_SETSID;
        } else {
            flags |= POSIX_SPAWN_SETPGROUP;
        }
#else
        (void)grouping;
        flags |= POSIX_SPAWN_SETPGROUP;
#endif
        ok = ok && posix_spawnattr_setpgroup(&attributes_, 0) == 0;
        ok = ok && posix_spawnattr_setflags(&attributes_, flags) == 0;
        return ok;
    }

    const posix_spawn_file_actions_t* actions() const {
        return &actions_;
    }
    const posix_spawnattr_t* attributes() const {
        return &attributes_;
    }

private:
    posix_spawn_file_actions_t actions_{};
    posix_spawnattr_t attributes_{};
    bool actionsReady_ = false;
    bool attributesReady_ = false;
};

pid_t spawnCommand(const std::vector<std::string>& argv, int outputFd, Grouping grouping) {
    if (argv.empty()) {
        return -1;
    }
    SpawnSetup setup;
    if (!setup.prepare(outputFd, grouping)) {
        return -1;
    }
    std::vector<char*> args;
    for (const std::string& arg : argv) {
        args.push_back(const_cast<char*>(arg.c_str()));
    }
    args.push_back(nullptr);
    const std::vector<std::string> environment = CommandEnvironment();
    std::vector<char*> envp;
    for (const std::string& entry : environment) {
        envp.push_back(const_cast<char*>(entry.c_str()));
    }
    envp.push_back(nullptr);

    pid_t pid = -1;
    if (posix_spawn(&pid, args[0], setup.actions(), setup.attributes(), args.data(), envp.data()) !=
        0) {
        return -1;
    }
    return pid;
}

void killAndReap(pid_t pid) {
    ::kill(-pid, SIGKILL);
    ::kill(pid, SIGKILL);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
}

}  // namespace

std::vector<std::string> CommandEnvironment() {
    return {"PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin", "LANG=C"};
}

pid_t StartCommand(const std::vector<std::string>& argv) {
    return spawnCommand(argv, -1, Grouping::NewSession);
}

bool CommandRunning(pid_t pid) {
    int status = 0;
    for (;;) {
        const pid_t waited = ::waitpid(pid, &status, WNOHANG);
        if (waited == 0) {
            return true;
        }
        if (waited < 0 && errno == EINTR) {
            continue;
        }
        // Ended and reaped now, or already reaped elsewhere.
        return false;
    }
}

std::optional<CommandResult> RunCommand(const std::vector<std::string>& argv,
                                        std::chrono::milliseconds limit) {
    using SteadyClock = std::chrono::steady_clock;
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        return std::nullopt;
    }
    UniqueFd readEnd(fds[0]);
    UniqueFd writeEnd(fds[1]);
    if (writeEnd.get() < 3) {
        // A process started with its standard descriptors closed gets low numbers here;
        // the child's own 0 to 2 must not be taken for the pipe.
        writeEnd.reset(::fcntl(writeEnd.get(), F_DUPFD_CLOEXEC, 3));
        if (!writeEnd.valid()) {
            return std::nullopt;
        }
    }
    const pid_t pid = spawnCommand(argv, writeEnd.get(), Grouping::OwnGroup);
    writeEnd.reset();
    if (pid < 0) {
        return std::nullopt;
    }

    const SteadyClock::time_point deadline = SteadyClock::now() + limit;
    auto millisecondsLeft = [&deadline]() -> long long {
        return std::chrono::duration_cast<std::chrono::milliseconds>(deadline - SteadyClock::now())
            .count();
    };

    CommandResult result;
    char buffer[4096];
    for (;;) {
        const long long left = millisecondsLeft();
        if (left <= 0) {
            killAndReap(pid);
            return std::nullopt;
        }
        pollfd ready{readEnd.get(), POLLIN, 0};
        const int polled = ::poll(&ready, 1, static_cast<int>(left));
        if (polled < 0 && errno == EINTR) {
            continue;
        }
        if (polled <= 0) {
            killAndReap(pid);
            return std::nullopt;
        }
        const ssize_t count = ::read(readEnd.get(), buffer, sizeof buffer);
        if (count < 0 && (errno == EINTR || errno == EAGAIN)) {
            continue;
        }
        if (count <= 0) {
            break;
        }
        if (result.output.size() < kOutputLimit) {
            result.output.append(buffer, static_cast<std::size_t>(count));
        }
    }

    // Its output is closed; it ends now as a rule, but is not waited for past the limit.
    int status = 0;
    for (;;) {
        const pid_t waited = ::waitpid(pid, &status, WNOHANG);
        if (waited == pid) {
            break;
        }
        if (waited < 0 && errno != EINTR) {
            return std::nullopt;
        }
        if (millisecondsLeft() <= 0) {
            killAndReap(pid);
            return std::nullopt;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

}  // namespace krv
