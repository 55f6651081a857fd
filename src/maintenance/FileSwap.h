// File operations of the swap of a rebuilt database: a rename that never replaces an
// existing file, and writing a folder's entries out to disk.
#pragma once

#include <string>

namespace krv {

// Renames `from` to `to` only when `to` does not exist. On failure gives the system's
// reason in `error` and returns false; nothing has changed then.
bool RenameNoReplace(const std::string& from, const std::string& to, std::string& error);

// Writes the folder's entries (after renames in it) out to disk; errors are ignored.
void SyncFolderOf(const std::string& path);

bool PathExists(const std::string& path);

}  // namespace krv
