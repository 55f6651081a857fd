// Programs started without a shell and waited for, or left running: see ChildProcess.h.
#include "platform/ChildProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string_view>
#include <thread>
#include <type_traits>

#include "platform/ChildProcess-internal.h"
#include "platform/TrustedFile-posix.h"
#include "platform/UniqueFd.h"

extern char** environ;

namespace krv {

static_assert(std::is_same_v<ProcessId, pid_t>, "ProcessId is the system's pid_t");

namespace {

enum class Grouping {
    NewSession,  // a command that outlives the call (it may start a daemon)
    OwnGroup,    // a command waited for; its whole group is killed when it overruns
};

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

    // Standard input from the given descriptor (or /dev/null), output on the given
    // descriptor (or /dev/null), error there too when asked (else /dev/null), nothing else
    // open, the working folder given; signals as for a fresh process. 0, or the first
    // error.
    int prepare(int inputFd, int outputFd, bool errorsToOutput, const std::string& folder,
                Grouping grouping, bool inherit) {
        if (actionsError_ != 0) {
            return actionsError_;
        }
        if (attributesError_ != 0) {
            return attributesError_;
        }
        if (inputFd >= 0) {
            if (int e = posix_spawn_file_actions_adddup2(&actions_, inputFd, 0)) {
                return e;
            }
        } else if (int e =
                       posix_spawn_file_actions_addopen(&actions_, 0, "/dev/null", O_RDONLY, 0)) {
            return e;
        }
        if (outputFd >= 0) {
            if (int e = posix_spawn_file_actions_adddup2(&actions_, outputFd, 1)) {
                return e;
            }
        } else if (int e =
                       posix_spawn_file_actions_addopen(&actions_, 1, "/dev/null", O_WRONLY, 0)) {
            return e;
        }
        if (outputFd >= 0 && errorsToOutput) {
            if (int e = posix_spawn_file_actions_adddup2(&actions_, outputFd, 2)) {
                return e;
            }
        } else if (int e =
                       posix_spawn_file_actions_addopen(&actions_, 2, "/dev/null", O_WRONLY, 0)) {
            return e;
        }
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 34))
        // Descriptors the process holds without close-on-exec must not reach a daemon,
        // nor its working folder keep the installation folder busy.
        if (!inherit) {
            if (int e = posix_spawn_file_actions_addclosefrom_np(&actions_, 3)) {
                return e;
            }
        }
        if (int e = posix_spawn_file_actions_addchdir_np(&actions_, folder.c_str())) {
            return e;
        }
#else
        if (folder != "/") {
            return ENOSYS;
        }
#endif
        // The caller may block or ignore signals (the headless front end blocks SIGINT
        // and SIGTERM, and every front end ignores SIGPIPE); a program started from here
        // must not inherit that: a script's `cmd | head` must end `cmd` as it would in a
        // shell, and a service must stop on the signals it is sent.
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
        if (int e = posix_spawnattr_setpgroup(&attributes_, 0)) {
            return e;
        }
        return posix_spawnattr_setflags(&attributes_, flags);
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
    int actionsError_ = 0;
    int attributesError_ = 0;
};

struct SpawnRequest {
    const std::vector<std::string>& argv;
    const std::vector<std::string>& environment;  // CommandEnvironment() when empty
    const std::string& folder;
    int outputFd = -1;
    bool errorsToOutput = false;
    Grouping grouping = Grouping::OwnGroup;
    // The program's own environment and descriptors (the batch file: gfix needs
    // ISC_USER and ISC_PASSWORD); `environment` is not used then.
    bool inherit = false;
    int inputFd = -1;
};

// 0 and the process id, or the error of the start.
int spawnCommand(const SpawnRequest& request, pid_t& pid) {
    if (request.argv.empty()) {
        return EINVAL;
    }
    SpawnSetup setup;
    if (const int error = setup.prepare(request.inputFd, request.outputFd, request.errorsToOutput,
                                        request.folder, request.grouping, request.inherit)) {
        return error;
    }
    std::vector<char*> args;
    for (const std::string& arg : request.argv) {
        args.push_back(const_cast<char*>(arg.c_str()));
    }
    args.push_back(nullptr);
    if (request.inherit) {
        return posix_spawn(&pid, args[0], setup.actions(), setup.attributes(), args.data(),
                           environ);
    }
    const std::vector<std::string> environment =
        request.environment.empty() ? CommandEnvironment() : request.environment;
    std::vector<char*> envp;
    for (const std::string& entry : environment) {
        envp.push_back(const_cast<char*>(entry.c_str()));
    }
    envp.push_back(nullptr);
    return posix_spawn(&pid, args[0], setup.actions(), setup.attributes(), args.data(),
                       envp.data());
}

void killAndReap(pid_t pid) {
    ::kill(-pid, SIGKILL);
    ::kill(pid, SIGKILL);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
}

using SteadyClock = std::chrono::steady_clock;

long long millisecondsUntil(SteadyClock::time_point deadline) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(deadline - SteadyClock::now())
        .count();
}

// Waits for the program's end, looking every `pause`, up to the deadline, and notes how it
// ended (nothing when it was reaped elsewhere); false when the deadline came first.
bool awaitEnd(pid_t pid, SteadyClock::time_point deadline, std::chrono::milliseconds pause,
              ProgramOutcome& outcome) {
    int status = 0;
    for (;;) {
        const pid_t waited = ::waitpid(pid, &status, WNOHANG);
        if (waited == pid) {
            break;
        }
        if (waited < 0 && errno != EINTR) {
            // Reaped elsewhere: how it ended is unknown.
            return true;
        }
        if (millisecondsUntil(deadline) <= 0) {
            return false;
        }
        std::this_thread::sleep_for(pause);
    }
    if (WIFEXITED(status)) {
        outcome.exitCode = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        outcome.signal = WTERMSIG(status);
    }
    return true;
}

}  // namespace

int StartProgramInGroup(const std::vector<std::string>& argv, const std::string& folder,
                        ProcessId& pid) {
    const std::vector<std::string> none;
    SpawnRequest request{argv, none, folder, -1, false, Grouping::OwnGroup};
    request.inherit = true;
    return spawnCommand(request, pid);
}

ScriptStart StartScriptInGroup(const std::string& folder, const std::string& name,
                               const std::string& argument, ProcessId& pid) {
    ScriptStart start;
    start.shell = "/bin/sh";
    const std::string relative = "./" + name;
    start.error = StartProgramInGroup({relative, argument}, folder, pid);
    if (start.error == ENOEXEC) {
        // No "#!" line and not a binary the system knows: a script for the shell, which
        // is what a POSIX shell does with it.
        start.throughShell = true;
        start.error = StartProgramInGroup({start.shell, relative, argument}, folder, pid);
    }
    return start;
}

std::vector<std::string> ProcessEnvironment() {
    std::vector<std::string> entries;
    for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
        entries.emplace_back(*entry);
    }
    return entries;
}

std::optional<int> WaitProgramAtMost(ProcessId pid, std::chrono::milliseconds limit) {
    ProgramOutcome outcome;
    if (!awaitEnd(pid, SteadyClock::now() + limit, std::chrono::milliseconds(50), outcome)) {
        return std::nullopt;
    }
    return outcome.exitCode;
}

void KillProgramGroup(ProcessId pid) noexcept {
    killAndReap(pid);
}

ProgramFile InspectProgramFile(const std::string& path, int& error) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        error = errno;
        struct stat link {};
        if (error == ENOENT && ::lstat(path.c_str(), &link) == 0) {
            return ProgramFile::BrokenLink;
        }
        return error == ENOENT ? ProgramFile::Missing : ProgramFile::CannotInspect;
    }
    if (S_ISDIR(info.st_mode)) {
        return ProgramFile::Folder;
    }
    if (!S_ISREG(info.st_mode)) {
        return ProgramFile::NotRegular;
    }
    switch (TrustOf(info)) {
        case FileTrust::ForeignOwner:
            return ProgramFile::ForeignOwner;
        case FileTrust::WritableByOthers:
            return ProgramFile::WritableByOthers;
        case FileTrust::Trusted:
            break;
    }
    if (::faccessat(AT_FDCWD, path.c_str(), X_OK, AT_EACCESS) != 0) {
        error = errno;
        return error == EACCES ? ProgramFile::NotExecutable : ProgramFile::CannotInspect;
    }
    return ProgramFile::Runnable;
}

std::vector<std::string> CommandEnvironment() {
    return {"PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin", "LANG=C"};
}

ProcessId StartCommand(const std::vector<std::string>& argv) {
    const std::string root = "/";
    pid_t pid = -1;
    return spawnCommand({argv, {}, root, -1, false, Grouping::NewSession}, pid) == 0 ? pid : -1;
}

bool CommandRunning(ProcessId pid) {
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

namespace {

// A pipe between this process and a program; 0, or the error. The child's end (the write
// end of its output, the read end of its input) is never one of the standard
// descriptors: a process started with its own closed gets low numbers here, and the
// child's 0 to 2 must not be taken for the pipe.
int openPipe(UniqueFd& readEnd, UniqueFd& writeEnd, bool childReads) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        return errno;
    }
    readEnd.reset(fds[0]);
    writeEnd.reset(fds[1]);
    UniqueFd& childEnd = childReads ? readEnd : writeEnd;
    if (childEnd.get() < 3) {
        childEnd.reset(::fcntl(childEnd.get(), F_DUPFD_CLOEXEC, 3));
        if (!childEnd.valid()) {
            return errno;
        }
    }
    return 0;
}

// The program's standard input as it is still to be written.
struct InputFeed {
    UniqueFd fd;  // non-blocking; closed once everything is written or the reader has gone
    std::string_view left;
};

// Writes without SIGPIPE, whatever the process does with it: a reader that has gone is
// EPIPE. A SIGPIPE already pending for another reason stays pending.
ssize_t writeWithoutSignal(int fd, std::string_view data) {
    sigset_t pipeSignal;
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    sigset_t pending;
    sigemptyset(&pending);
    ::sigpending(&pending);
    const bool wasPending = sigismember(&pending, SIGPIPE) == 1;
    sigset_t former;
    ::pthread_sigmask(SIG_BLOCK, &pipeSignal, &former);
    const ssize_t written = ::write(fd, data.data(), data.size());
    const int error = errno;
    if (written < 0 && error == EPIPE && !wasPending) {
        const timespec none{};
        while (::sigtimedwait(&pipeSignal, nullptr, &none) < 0 && errno == EINTR) {
        }
    }
    ::pthread_sigmask(SIG_SETMASK, &former, nullptr);
    errno = error;
    return written;
}

// Writes what the pipe takes now; closes the input when all is written or it cannot be.
void feedInput(InputFeed& input) {
    while (input.fd.valid() && !input.left.empty()) {
        const ssize_t written = writeWithoutSignal(input.fd.get(), input.left);
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written < 0 && errno == EAGAIN) {
            return;
        }
        if (written <= 0) {
            break;  // the program closed its input or has ended: the rest is dropped
        }
        input.left.remove_prefix(static_cast<std::size_t>(written));
    }
    input.fd.reset();
}

// How often a program whose end is its exit is looked at while its output is read.
constexpr std::chrono::milliseconds kExitLook{50};

enum class Leader {
    Running,
    Exited,  // exited and not yet reaped: its number still names its process group
    Gone,    // reaped elsewhere
};

// Whether the program has exited, without reaping it.
Leader leaderOf(pid_t pid) {
    for (;;) {
        siginfo_t info{};
        if (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0) {
            return info.si_pid == pid ? Leader::Exited : Leader::Running;
        }
        if (errno != EINTR) {
            return Leader::Gone;
        }
    }
}

enum class OutputEnd {
    Closed,     // every writer closed it
    Deadline,   // the limit came first
    AfterExit,  // the time after the program's exit was over (outputAfterExit)
};

// Reads the program's output until it is closed or the deadline, feeding its input as it
// takes it; with outputAfterExit, also until that time after the program's exit, which
// `leader` then tells.
OutputEnd readOutput(int readEnd, pid_t pid, SteadyClock::time_point deadline,
                     const ProgramRun& run, ProgramOutcome& outcome, Leader& leader,
                     InputFeed& input) {
    char buffer[4096];
    std::optional<SteadyClock::time_point> readUntil;
    for (;;) {
        if (run.outputAfterExit && !readUntil && (leader = leaderOf(pid)) != Leader::Running) {
            readUntil = std::min(deadline, SteadyClock::now() + *run.outputAfterExit);
        }
        const long long left = millisecondsUntil(readUntil ? *readUntil : deadline);
        if (left <= 0) {
            return readUntil ? OutputEnd::AfterExit : OutputEnd::Deadline;
        }
        long long wait = left;
        if (run.outputAfterExit && !readUntil) {
            wait = std::min<long long>(left, kExitLook.count());
        }
        pollfd ready[2] = {{readEnd, POLLIN, 0}, {input.fd.get(), POLLOUT, 0}};
        const nfds_t count = input.fd.valid() ? 2 : 1;
        const int polled = ::poll(ready, count, static_cast<int>(wait));
        if (polled == 0 || (polled < 0 && errno == EINTR)) {
            continue;
        }
        if (polled < 0) {
            return OutputEnd::Deadline;
        }
        if (count == 2 && ready[1].revents != 0) {
            feedInput(input);
        }
        if (ready[0].revents == 0) {
            continue;
        }
        const ssize_t read = ::read(readEnd, buffer, sizeof buffer);
        if (read < 0 && (errno == EINTR || errno == EAGAIN)) {
            continue;
        }
        if (read <= 0) {
            return OutputEnd::Closed;
        }
        TakeOutput(run, std::string_view(buffer, static_cast<std::size_t>(read)), outcome);
    }
}

}  // namespace

ProgramOutcome RunProgram(const ProgramRun& run) {
    ProgramOutcome outcome;
    UniqueFd readEnd;
    UniqueFd writeEnd;
    outcome.startError = openPipe(readEnd, writeEnd, false);
    if (outcome.startError != 0) {
        return outcome;
    }
    InputFeed input;
    UniqueFd inputReadEnd;
    if (run.input) {
        outcome.startError = openPipe(inputReadEnd, input.fd, true);
        if (outcome.startError == 0 && ::fcntl(input.fd.get(), F_SETFL, O_NONBLOCK) != 0) {
            outcome.startError = errno;
        }
        if (outcome.startError != 0) {
            return outcome;
        }
        input.left = *run.input;
    }
    pid_t pid = -1;
    SpawnRequest request{run.argv,       run.environment,    run.workingFolder,
                         writeEnd.get(), run.errorsToOutput, Grouping::OwnGroup};
    request.inputFd = inputReadEnd.get();
    outcome.startError = spawnCommand(request, pid);
    writeEnd.reset();
    inputReadEnd.reset();
    if (outcome.startError != 0) {
        return outcome;
    }
    feedInput(input);
    const SteadyClock::time_point deadline = SteadyClock::now() + run.limit;
    Leader leader = Leader::Running;
    const OutputEnd end = readOutput(readEnd.get(), pid, deadline, run, outcome, leader, input);
    input.fd.reset();
    if (end == OutputEnd::Deadline) {
        killAndReap(pid);
        outcome.overran = true;
        return outcome;
    }
    if (!run.outputAfterExit) {
        // Its output closed, it ends now as a rule, but is not waited for past the limit.
        if (!awaitEnd(pid, deadline, std::chrono::milliseconds(2), outcome)) {
            killAndReap(pid);
            outcome.overran = true;
        }
        return outcome;
    }
    // Its end is its exit. Output closed before it: wait for the exit, not reaping it.
    while (leader == Leader::Running && (leader = leaderOf(pid)) == Leader::Running) {
        if (millisecondsUntil(deadline) <= 0) {
            killAndReap(pid);
            outcome.overran = true;
            return outcome;
        }
        std::this_thread::sleep_for(kExitLook);
    }
    outcome.outputHeldAfterExit = end == OutputEnd::AfterExit;
    if (leader == Leader::Exited) {
        // What it left in its group goes with it; the unreaped program keeps the group's
        // number from being given to another process meanwhile.
        ::kill(-pid, SIGKILL);
    }
    awaitEnd(pid, deadline, kExitLook, outcome);
    return outcome;
}

}  // namespace krv
