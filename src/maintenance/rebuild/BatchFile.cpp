// Starting and waiting for the installation's batch file: see BatchFile.h.
#include "maintenance/rebuild/BatchFile.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "base/ControlEscape.h"
#include "base/KrvError.h"
#include "platform/ChildProcess.h"

namespace krv {

// Starts the batch file in a process group of its own and owns that group's id until it ends.
// Start checks that the file can run before starting it, and turns each start error into the text
// the caller reports. A wait that gets an exit code clears the id, and kill ends the group of a
// batch file still running. The destructor calls kill.
BatchFileStart BatchFile::Start(const std::string& folder, const std::string& restoreFile) {
    BatchFileStart result;
    result.whyNotRun = WhyNotRunnable(folder + "/" + kBatchFileName, result.missing);
    if (result.missing || !result.whyNotRun.empty()) {
        return result;
    }

    ProcessId pid = -1;
    const ScriptStart start = StartScriptInGroup(folder, kBatchFileName, restoreFile, pid);
    // A failure through the shell is reported with the shell's name first, so an ENOENT there
    // names the shell and not the "#!" interpreter.
    if (start.error != 0 && start.throughShell) {
        result.whyNotRun = std::string(BatchFileText::kCannotStartThe) + start.shell + ": " +
                           std::strerror(start.error);
        return result;
    }
    if (start.error == ENOENT) {
        // The file is there: what is missing is the program its "#!" line names.
        result.whyNotRun = BatchFileText::kInterpreterMissing;
        return result;
    }
    if (start.error != 0) {
        result.whyNotRun = ProgramFileText::kCannotStart + std::string(std::strerror(start.error));
        return result;
    }
    result.batch.emplace(BatchFile(pid));
    return result;
}

// The moved-from object is left at -1, so its destructor kills nothing.
BatchFile::BatchFile(BatchFile&& other) noexcept : pid_(std::exchange(other.pid_, -1)) {}

BatchFile::~BatchFile() {
    kill();
}

std::optional<int> BatchFile::WaitAtMost(std::chrono::milliseconds limit) {
    const std::optional<int> code = WaitLeavingRunning(limit);
    // Nothing back means it was still running at the limit.
    if (!code) {
        kill();
    }
    return code;
}

std::optional<int> BatchFile::WaitLeavingRunning(std::chrono::milliseconds limit) {
    // No process is left, because it was waited for, killed or moved from: -1 at once, without
    // waiting.
    if (pid_ < 0) {
        return -1;
    }
    const std::optional<int> code = WaitProgramAtMost(pid_, limit);
    if (code) {
        // Cleared so that a later kill, or the destructor, does not signal a group that has
        // already ended.
        pid_ = -1;
    }
    return code;
}

void BatchFile::kill() noexcept {
    if (pid_ < 0) {
        return;
    }
    KillProgramGroup(pid_);
    pid_ = -1;
}

}  // namespace krv
