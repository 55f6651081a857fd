// The lock of an installation: an exclusive lock on a file in the installation folder,
// held for the whole of a maintenance run (the recovery of an interrupted turn included),
// so that two instances of the program (the service, a window, an operator's --run-now)
// never work on the same journal, service and files at once. The operating system drops
// the lock when the process ends, however it ends.
#pragma once

#include <optional>
#include <string>

#include "platform/UniqueFd.h"

namespace krv {

inline constexpr const char* kInstallationLockName = "krvbackup.lock";

class InstallationLock {
public:
    // Takes the lock without waiting. Nothing when another process holds it, or when
    // the file cannot be opened (then `error` says why).
    static std::optional<InstallationLock> TryAcquire(const std::string& path, std::string& error);
    // True when some process holds the lock now (the file is not created).
    static bool HeldByAnother(const std::string& path);

private:
    explicit InstallationLock(UniqueFd fd) : fd_(std::move(fd)) {}
    UniqueFd fd_;
};

}  // namespace krv
