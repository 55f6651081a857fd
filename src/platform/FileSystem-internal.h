// What the portable part of the file operations (FileSystem.cpp) takes from the system's
// own files, FileSystem-posix.cpp and FileSystem-win32.cpp, which each define it. Only
// the platform's file operations include it.
#pragma once

#include <cstddef>
#include <limits>
#include <string>

#include "platform/UniqueFd.h"

namespace krv {

inline constexpr std::size_t kNoLimit = std::numeric_limits<std::size_t>::max();

// Reads the rest of the open file into `text`; false when a read failed or the text grew
// past `limit` bytes.
bool ReadAll(int fd, std::string& text, std::size_t limit = kNoLimit);

// The file at `path` opened for reading (and for its owner and access list), a link at
// its name followed; not valid when it cannot be opened.
UniqueFd OpenFollowed(const std::string& path);

// True when the system says that nothing is at the name (a link there is something,
// whatever it leads to).
bool NothingAt(const std::string& path);

}  // namespace krv
