// Atomic replacement of a file on POSIX: see AtomicFile.h.
#include "platform/AtomicFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "base/KrvError.h"
#include "platform/TrustedFile.h"
#include "platform/UniqueFd.h"

namespace krv {

void WriteFileAtomically(const std::string& path, const std::string& content, mode_t mode) {
    const std::size_t slash = path.find_last_of('/');
    const std::string folder =
        slash == std::string::npos ? std::string(".") : path.substr(0, slash == 0 ? 1 : slash);
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    const auto fail = [&path](const char* step, int error) {
        return IoError(path + ": " + step + ": " + std::strerror(error));
    };
    if (name.empty()) {
        throw IoError(path + ": " + std::strerror(EISDIR));
    }
    UniqueFd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dir.valid()) {
        throw fail("open folder", errno);
    }
    const std::string temporary = "." + name + ".tmp-" + std::to_string(::getpid());
    const int flags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
    UniqueFd fd(::openat(dir.get(), temporary.c_str(), flags, mode));
    if (!fd.valid() && errno == EEXIST) {
        // Left by a process of the same id that was killed: ours to replace.
        ::unlinkat(dir.get(), temporary.c_str(), 0);
        fd.reset(::openat(dir.get(), temporary.c_str(), flags, mode));
    }
    if (!fd.valid()) {
        throw fail("create", errno);
    }
    int error = 0;
    const char* step = "";
    std::size_t written = 0;
    while (error == 0 && written < content.size()) {
        const ssize_t n = ::write(fd.get(), content.data() + written, content.size() - written);
        if (n < 0 && errno != EINTR) {
            error = errno;
            step = "write";
        } else if (n > 0) {
            written += static_cast<std::size_t>(n);
        }
    }
    // The mode asked for, whatever the process's umask.
    if (error == 0 && ::fchmod(fd.get(), mode) != 0) {
        error = errno;
        step = "chmod";
    }
    if (error == 0 && ::fsync(fd.get()) != 0) {
        error = errno;
        step = "fsync";
    }
    fd.reset();
    if (error == 0 && ::renameat(dir.get(), temporary.c_str(), dir.get(), name.c_str()) != 0) {
        error = errno;
        step = "rename";
    }
    if (error != 0) {
        ::unlinkat(dir.get(), temporary.c_str(), 0);
        throw fail(step, error);
    }
    ::fsync(dir.get());
}

std::optional<std::string> ReadFileNoFollow(const std::string& path, std::size_t limit) {
    try {
        const UniqueFd fd = OpenNoFollow(path, O_RDONLY);
        std::string content;
        char buffer[8192];
        for (;;) {
            const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n < 0) {
                return std::nullopt;
            }
            if (n == 0) {
                return content;
            }
            content.append(buffer, static_cast<std::size_t>(n));
            if (content.size() > limit) {
                return std::nullopt;
            }
        }
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

}  // namespace krv
