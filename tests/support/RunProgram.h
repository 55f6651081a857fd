// Runs a program as a separate process in a folder and collects what it printed.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

#include "support/TempDir.h"

namespace krv::test {

struct Finished {
    int status = -1;  // exit status, or 128 + signal
    bool coreDumped = false;
    std::string out;
    std::string err;
};

// A program started in the folder and left running while the test acts on it. Its
// output goes to "<name>stdout.txt" and "<name>stderr.txt" in the folder, so that two
// programs can run in one folder, or both to a descriptor of the test's (a pipe). A
// program still running when this goes is killed (SIGKILL) and reaped: a test never
// leaves one behind. Unless the settings or the environment set KRV_BATCH_PAUSE, the
// program gets KRV_BATCH_PAUSE=1: its rebuilds pause one second after the batch file's
// start, not twenty (the tests of the pause itself run the turn in the test's process, on
// the test's clock). Unless they set KRV_VERIFY_BUDGET, it gets KRV_VERIFY_BUDGET=0: no
// proof of the backups after a run.
class StartedProgram {
public:
    // With "NAME=value" settings put before the environment's own. With `outputFd`, its
    // standard output and error are that descriptor (the test closes its own copy when it
    // likes); Finished::out and err are then empty.
    StartedProgram(const std::string& program, const TempDir& dir,
                   const std::vector<std::string>& args,
                   const std::vector<std::string>& extraEnv = {}, const std::string& name = "",
                   int outputFd = -1);
    ~StartedProgram();
    StartedProgram(const StartedProgram&) = delete;
    StartedProgram& operator=(const StartedProgram&) = delete;

    bool started() const { return pid_ > 0; }
    void signal(int signal) const;
    // What it has printed on standard output so far.
    std::string out() const;
    // Waits for it to end.
    Finished wait();

private:
    const TempDir& dir_;
    std::string name_;
    bool toFiles_ = true;
    pid_t pid_ = -1;
    bool reaped_ = false;
};

// Runs the program with the arguments in the folder, with "NAME=value" settings put
// before the environment; sends `signal` after `signalAfter` when one is given.
Finished runProgram(const std::string& program, const TempDir& dir,
                    const std::vector<std::string>& args, int signal = 0,
                    std::chrono::milliseconds signalAfter = std::chrono::milliseconds(0),
                    const std::vector<std::string>& extraEnv = {});

}  // namespace krv::test
