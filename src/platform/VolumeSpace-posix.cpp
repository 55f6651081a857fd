// The free space and size of files on POSIX: statvfs(3) and stat(2).
#include <sys/stat.h>
#include <sys/statvfs.h>

#include <cerrno>
#include <cstring>

#include "platform/VolumeSpace.h"

namespace krv {

std::optional<VolumeSpace> VolumeOf(const std::string& path, std::string& error) {
    struct stat info {};
    struct statvfs volume {};
    if (::stat(path.c_str(), &info) != 0 || ::statvfs(path.c_str(), &volume) != 0) {
        error = std::strerror(errno);
        return std::nullopt;
    }
    VolumeSpace space;
    space.device = static_cast<std::uint64_t>(info.st_dev);
    // f_bavail: what a user other than root may still fill, as the database server does.
    space.freeBytes = static_cast<std::uint64_t>(volume.f_bavail) * volume.f_frsize;
    space.totalBytes = static_cast<std::uint64_t>(volume.f_blocks) * volume.f_frsize;
    return space;
}

std::optional<std::uint64_t> FileSizeOf(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
        return std::nullopt;
    }
    return static_cast<std::uint64_t>(info.st_size);
}

std::optional<FileStamp> FileStampOf(const std::string& path) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
        return std::nullopt;
    }
    return FileStamp{static_cast<std::uint64_t>(info.st_size),
                     static_cast<std::int64_t>(info.st_mtime)};
}

}  // namespace krv
