// The installation's lock over flock(2): see InstallationLock.h.
#include <sys/file.h>

#include <cerrno>
#include <cstring>

#include "platform/InstallationLock.h"
#include "platform/TrustedFile.h"

namespace krv {

std::optional<InstallationLock> InstallationLock::TryAcquire(const std::string& path,
                                                             std::string& error) {
    // Never through a link, never anything but a regular file: the folder may be
    // writable by others than root.
    UniqueFd fd;
    try {
        fd = OpenNoFollow(path, OpenMode::ReadWriteCreate, FileReaders::Owner);
    } catch (const IoError& e) {
        error = e.what();
        return std::nullopt;
    }
    if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
        error = errno == EWOULDBLOCK ? std::string() : path + ": " + std::strerror(errno);
        return std::nullopt;
    }
    return InstallationLock(std::move(fd));
}

bool InstallationLock::HeldByAnother(const std::string& path) {
    UniqueFd fd;
    try {
        fd = OpenNoFollow(path, OpenMode::Read);
    } catch (const IoError&) {
        return false;
    }
    return ::flock(fd.get(), LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
}

}  // namespace krv
