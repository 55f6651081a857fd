// Replacing a whole file so that a reader sees the former content or the new one, never a
// part (the metrics file that node_exporter's textfile collector reads): a temporary file
// in the same folder, created without following a link, written and synced, then renamed
// over the name.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>

namespace krv {

// Raises IoError ("<path>: <why>"); the temporary file is removed then.
void WriteFileAtomically(const std::string& path, const std::string& content, mode_t mode);

// The content of a regular file, opened without following a link at its name; nothing
// when it cannot be read or holds more than `limit` bytes.
std::optional<std::string> ReadFileNoFollow(const std::string& path, std::size_t limit);

}  // namespace krv
