/*
 * Thin wrappers over Linux calls (renameat2, link and unlink, lstat, and fsync on a folder) that
 * the swap and recovery code uses; each reports failure as false with a readable reason in `error`
 * instead of throwing. Callers such as PutBack follow each rename or removal with SyncFolderOf so
 * that the change to the folder survives a power cut. FileIdentity, PathExists and IsRegularFile
 * use lstat, so a symbolic link is judged as itself and never by what it points to.
 */
#include "maintenance/FileSwap.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/UniqueFd.h"

namespace krv {

bool RenameNoReplace(const std::string& from, const std::string& to, std::string& error) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) {
        return true;
    }
    // EINVAL means the file system lacks RENAME_NOREPLACE and ENOSYS means the kernel lacks
    // renameat2; any other errno (such as EEXIST) goes straight to the failure report below.
    if (errno == EINVAL || errno == ENOSYS) {
        // A file system without the flag: a hard link fails when the name is taken.
        if (::link(from.c_str(), to.c_str()) == 0) {
            if (::unlink(from.c_str()) == 0) {
                return true;
            }
            // errno is saved before the cleanup unlink can overwrite it; removing `to` again
            // leaves only `from`, as before the call.
            const int unlinkError = errno;
            ::unlink(to.c_str());
            error = from + ": " + std::strerror(unlinkError);
            return false;
        }
    }
    // When link failed, errno is link's own, for example EEXIST when `to` is taken.
    error = from + " -> " + to + ": " + std::strerror(errno);
    return false;
}

bool ExchangeFiles(const std::string& a, const std::string& b, std::string& error) {
    if (::renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) == 0) {
        return true;
    }
    error = a + " <-> " + b + ": " + std::strerror(errno);
    return false;
}

std::string FileIdentity(const std::string& path) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) {
        return {};
    }
    // For example "2049:131073"; the result is empty on any lstat failure, not only a missing
    // path.
    return std::to_string(info.st_dev) + ":" + std::to_string(info.st_ino);
}

bool RemoveFile(const std::string& path, std::string& error) {
    if (::unlink(path.c_str()) == 0) {
        return true;
    }
    error = path + ": " + std::strerror(errno);
    return false;
}

void SyncFolderOf(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    // The folder keeps its trailing slash: "/data/db.fdb" gives "/data/", "/db" gives "/", and a
    // bare "db" gives ".".
    const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash + 1);
    UniqueFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.valid()) {
        ::fsync(fd.get());
    }
}

bool PathExists(const std::string& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0;
}

}  // namespace krv

namespace krv {

bool IsRegularFile(const std::string& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

}  // namespace krv
