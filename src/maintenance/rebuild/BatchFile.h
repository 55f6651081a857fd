// The installation's batch file "gfixonline.Bat", run on a restored database: a program
// in the installation folder, started without a shell with the restored file as its one
// argument; a script without a "#!" line runs through /bin/sh, as a shell runs it (on
// Windows, a .Bat runs through the command interpreter, as the original ran it). Not
// the place that decides what the cycle does when it cannot run: Start says why. It is
// held to the rule of every program of the operator's (WhyNotRunnable, OperatorProgram.h);
// unlike them it is waited for through the pause that follows, with the program's whole
// environment (its gfix needs the SYSDBA login), and its output is not read.
#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "maintenance/pass/OperatorProgram.h"
#include "maintenance/rebuild/BatchFileText.h"
#include "platform/ChildProcess.h"

namespace krv {

inline constexpr const char* kBatchFileName = "gfixonline.Bat";

struct BatchFileStart;

class BatchFile {
public:
    // Starts "./gfixonline.Bat <restoreFile>" in the folder (when the system cannot run
    // it as a program, "/bin/sh ./gfixonline.Bat <restoreFile>"); the batch file's output
    // goes nowhere.
    static BatchFileStart Start(const std::string& folder, const std::string& restoreFile);

    BatchFile(BatchFile&& other) noexcept;
    BatchFile& operator=(BatchFile&&) = delete;
    // A batch file still running when its owner goes is killed.
    ~BatchFile();

    // Waits until it has ended, at most `limit`. Its exit code (-1 when a signal ended
    // it), or nothing when it was still running at the limit (it is then killed).
    std::optional<int> WaitAtMost(std::chrono::milliseconds limit);
    // As WaitAtMost, but a batch file still running at the limit is left running.
    std::optional<int> WaitLeavingRunning(std::chrono::milliseconds limit);

private:
    explicit BatchFile(ProcessId pid) : pid_(pid) {}
    void kill() noexcept;

    ProcessId pid_ = -1;
};

// What became of a start: the running batch file, or no file of that name, or a file
// that could not be run and why (a text of BatchFileText).
struct BatchFileStart {
    std::optional<BatchFile> batch;
    bool missing = false;
    std::string whyNotRun;
};

}  // namespace krv
