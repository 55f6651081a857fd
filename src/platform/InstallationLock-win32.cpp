/*
 * Takes and tests the installation's lock with LockFileEx over the whole lock file, opened through
 * OpenNoFollow. The descriptor kept inside the returned InstallationLock holds the exclusive lock
 * for as long as that object lives.
 */
#include "platform/InstallationLock.h"
#include "platform/TrustedFile.h"
#include "platform/Windows-win32.h"

namespace krv {

namespace {
// The whole file's range, which every instance locks the same way.
bool lockWhole(const UniqueFd& fd, DWORD flags) {
    // A zeroed OVERLAPPED starts the range at offset 0, and MAXDWORD in both halves of the length
    // covers every byte. FAIL_IMMEDIATELY makes a taken range fail at once instead of waiting.
    OVERLAPPED whole{};
    return LockFileEx(HandleOfDescriptor(fd.get()), flags | LOCKFILE_FAIL_IMMEDIATELY, 0, MAXDWORD,
                      MAXDWORD, &whole) != FALSE;
}
}  // namespace

std::optional<InstallationLock> InstallationLock::TryAcquire(const std::string& path,
                                                             std::string& error) {
    UniqueFd fd;
    try {
        fd = OpenNoFollow(path, OpenMode::ReadWriteCreate, FileReaders::Owner);
    } catch (const IoError& e) {
        error = e.what();
        return std::nullopt;
    }
    if (!lockWhole(fd, LOCKFILE_EXCLUSIVE_LOCK)) {
        const DWORD code = GetLastError();
        // An empty error tells the caller the lock is busy, not broken.
        error = code == ERROR_LOCK_VIOLATION ? std::string() : path + ": " + WindowsErrorText(code);
        return std::nullopt;
    }
    // Closing the handle, or the end of the process, drops the lock.
    return InstallationLock(std::move(fd));
}

bool InstallationLock::HeldByAnother(const std::string& path) {
    UniqueFd fd;
    try {
        fd = OpenNoFollow(path, OpenMode::Read);
    } catch (const IoError&) {
        return false;
    }
    // Flags 0 ask for a shared lock, which is granted only while no exclusive lock is held. It is
    // released at once.
    if (lockWhole(fd, 0)) {
        OVERLAPPED whole{};
        UnlockFileEx(HandleOfDescriptor(fd.get()), 0, MAXDWORD, MAXDWORD, &whole);
        return false;
    }
    return GetLastError() == ERROR_LOCK_VIOLATION;
}

}  // namespace krv
