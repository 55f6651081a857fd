// What the portable part of the file operations (FileSystem.cpp) takes from the system's
// own files, FileSystem-posix.cpp and FileSystem-win32.cpp, which each define it. Only
// the platform's file operations include it.
#pragma once

#include <cstddef>
#include <limits>
#include <string>

#include "platform/FileSystem.h"
#include "platform/UniqueFd.h"

namespace krv {

inline constexpr std::size_t kNoLimit = std::numeric_limits<std::size_t>::max();

// Reads the rest of the open file into `text`; false when a read failed or the text grew
// past `limit` bytes.
bool ReadAll(int fd, std::string& text, std::size_t limit = kNoLimit);

// The file at `path` opened for reading (and for its owner and access list), a link at
// its name followed; not valid when it cannot be opened.
UniqueFd OpenFollowed(const std::string& path);

enum class Belief {
    Any,       // any regular file at the name
    Believed,  // only a file that UntrustedReason finds nothing against
};

// The one reading of a file through OpenNoFollow. `whole`: read to its end, within
// `limit`; otherwise `file.text` holds what was read before a read failed or the limit.
struct NoFollowRead {
    BelievedFile file;
    bool whole = false;
};

NoFollowRead ReadNoFollow(const std::string& path, std::size_t limit, Belief belief);

}  // namespace krv
