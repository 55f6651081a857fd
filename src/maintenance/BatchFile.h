// The installation's batch file "gfixonline.Bat", run on a restored database: a program
// in the installation folder (a script with a shebang line), started without a shell
// with the restored file as its one argument.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>

namespace krv {

inline constexpr const char* kBatchFileName = "gfixonline.Bat";

class BatchFile {
public:
    // Starts "./gfixonline.Bat <restoreFile>" in the folder; the batch file's output goes
    // nowhere. Nothing when the file is missing or cannot be started.
    static std::optional<BatchFile> Start(const std::string& folder,
                                          const std::string& restoreFile);

    BatchFile(BatchFile&& other) noexcept;
    BatchFile& operator=(BatchFile&&) = delete;
    // A batch file still running when its owner goes is killed.
    ~BatchFile();

    // Waits until it has ended, at most `limit`. Its exit code (-1 when a signal ended
    // it), or nothing when it was still running at the limit (it is then killed).
    std::optional<int> WaitAtMost(std::chrono::milliseconds limit);

private:
    explicit BatchFile(pid_t pid) : pid_(pid) {}
    void kill() noexcept;

    pid_t pid_ = -1;
};

}  // namespace krv
