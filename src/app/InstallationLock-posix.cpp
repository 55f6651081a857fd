// The installation's lock over flock(2): see InstallationLock.h.
#include <fcntl.h>
#include <sys/file.h>

#include <cerrno>
#include <cstring>

#include "app/InstallationLock.h"

namespace krv {

std::optional<InstallationLock> InstallationLock::TryAcquire(const std::string& path,
                                                             std::string& error) {
    // Never through a link: the folder may be writable by the server's group.
    UniqueFd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!fd.valid()) {
        error = path + ": " + std::strerror(errno);
        return std::nullopt;
    }
    if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
        error = errno == EWOULDBLOCK ? std::string() : path + ": " + std::strerror(errno);
        return std::nullopt;
    }
    return InstallationLock(std::move(fd));
}

bool InstallationLock::HeldByAnother(const std::string& path) {
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd.valid()) {
        return false;
    }
    return ::flock(fd.get(), LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
}

}  // namespace krv
