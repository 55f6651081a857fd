/*
 * Starts a child process with posix_spawn, working in a TempDir. Its output goes either to two
 * files named with the given prefix or to one descriptor of the test's. Its environment is the
 * extra settings, then the test's own variables, then two fixed defaults. StartedProgram keeps the
 * pid: wait reaps it once, turns its status into a Finished and reads back the files, and the
 * destructor kills and reaps a program not yet waited for. runProgram chains these with an
 * optional signal after a delay.
 */
#include "support/RunProgram.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <sstream>
#include <thread>

// The test process's own environment, copied into the child's.
extern char** environ;

namespace krv::test {

StartedProgram::StartedProgram(const std::string& program, const TempDir& dir,
                               const std::vector<std::string>& args,
                               const std::vector<std::string>& extraEnv, const std::string& name,
                               int outputFd)
    : dir_(dir), name_(name), toFiles_(outputFd < 0) {
    const std::string outPath = (dir.path() / (name + "stdout.txt")).string();
    const std::string errPath = (dir.path() / (name + "stderr.txt")).string();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (toFiles_) {
        // The files are truncated, so an earlier run under the same name leaves nothing in them.
        posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0644);
        posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0644);
    } else {
        // Output and errors share the one descriptor and interleave there.
        posix_spawn_file_actions_adddup2(&actions, outputFd, 1);
        posix_spawn_file_actions_adddup2(&actions, outputFd, 2);
    }
    // The child works in the folder, so relative names such as ADMINBD.inf resolve inside it.
    posix_spawn_file_actions_addchdir_np(&actions, dir.path().c_str());
    // The program text is both argv[0] and the path given to posix_spawn, which does no PATH
    // search.
    std::vector<std::string> argv{program};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> raw;
    for (auto& a : argv) {
        raw.push_back(a.data());
    }
    raw.push_back(nullptr);
    // Settings given first win over the environment's own.
    std::vector<std::string> env = extraEnv;
    for (char** e = environ; *e != nullptr; ++e) {
        env.emplace_back(*e);
    }
    // A rebuild pauses one second after the batch file's start instead of twenty, unless
    // the test or the environment says otherwise.
    env.emplace_back("KRV_BATCH_PAUSE=1");
    // No proof of the backups after a run, unless the test says so: a test run at night
    // (the proofs' default window) would otherwise see proofs that it is not about.
    env.emplace_back("KRV_VERIFY_BUDGET=0");
    std::vector<char*> rawEnv;
    for (auto& e : env) {
        rawEnv.push_back(e.data());
    }
    rawEnv.push_back(nullptr);
    // SIGPIPE at its default, as a shell starts a program, whatever the test's runner has.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t pipeSignal;
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    posix_spawnattr_setsigdefault(&attributes, &pipeSignal);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
    pid_t pid = -1;
    // When the spawn fails, pid_ stays -1: started() is false, and signal, wait and the destructor
    // do nothing.
    if (posix_spawn(&pid, raw[0], &actions, &attributes, raw.data(), rawEnv.data()) == 0) {
        pid_ = pid;
    }
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
}

StartedProgram::~StartedProgram() {
    // reaped_ keeps a kill from reaching a pid the system may already have given to another
    // process.
    if (pid_ > 0 && !reaped_) {
        ::kill(pid_, SIGKILL);
        wait();
    }
}

void StartedProgram::signal(int signal) const {
    if (pid_ > 0 && !reaped_) {
        ::kill(pid_, signal);
    }
}

std::string StartedProgram::out() const {
    // With a descriptor, nothing was written to a file, so there is nothing to return.
    if (!toFiles_) {
        return {};
    }
    std::ifstream in(dir_.path() / (name_ + "stdout.txt"), std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

Finished StartedProgram::wait() {
    Finished result;
    if (pid_ <= 0) {
        return result;
    }
    int status = 0;
    // Retries when a signal interrupts the wait.
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    reaped_ = true;
    // A program killed by SIGKILL (9) gives 137, and one that exits with 3 gives 3.
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    result.coreDumped = WIFSIGNALED(status) && WCOREDUMP(status);
    if (toFiles_) {
        result.out = dir_.read(name_ + "stdout.txt");
        result.err = dir_.read(name_ + "stderr.txt");
    }
    return result;
}

Finished runProgram(const std::string& program, const TempDir& dir,
                    const std::vector<std::string>& args, int signal,
                    std::chrono::milliseconds signalAfter,
                    const std::vector<std::string>& extraEnv) {
    // The empty default name makes the files stdout.txt and stderr.txt.
    StartedProgram started(program, dir, args, extraEnv);
    if (!started.started()) {
        // A failed spawn gives the default Finished, with status -1.
        return Finished{};
    }
    if (signal != 0) {
        std::this_thread::sleep_for(signalAfter);
        started.signal(signal);
    }
    return started.wait();
}

}  // namespace krv::test
