// The room of a volume and the size of a file, as the operating system reports them. The
// free-space guard (maintenance/space/FreeSpace.h) decides what they mean.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace krv {

// What the room of a folder's file system is: its device (volumes are told apart by it),
// the bytes an unprivileged user such as the database server may still fill, and its size.
struct VolumeSpace {
    std::uint64_t device = 0;
    std::uint64_t freeBytes = 0;
    std::uint64_t totalBytes = 0;
};

// The file system holding the path (a folder or a file). Nothing when it cannot be read;
// `error` then says why.
std::optional<VolumeSpace> VolumeOf(const std::string& path, std::string& error);
// The size of the regular file at the path; nothing when there is none or it cannot be read.
std::optional<std::uint64_t> FileSizeOf(const std::string& path);

// The size and the time of the last change (seconds since the epoch) of the regular file at
// the path, a link at it not followed; nothing when there is none or it cannot be read.
struct FileStamp {
    std::uint64_t bytes = 0;
    std::int64_t modifiedSeconds = 0;
};
std::optional<FileStamp> FileStampOf(const std::string& path);

}  // namespace krv
