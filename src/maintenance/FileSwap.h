// File operations of the swap of a rebuilt database: a rename that never replaces an
// existing file, and writing a folder's entries out to disk.
#pragma once

#include <string>

namespace krv {

// Renames `from` to `to` only when `to` does not exist. On failure gives the system's
// reason in `error` and returns false; nothing has changed then.
bool RenameNoReplace(const std::string& from, const std::string& to, std::string& error);

// Exchanges two existing files in one step (each name then holds the other's file), so
// that neither name is ever missing. On failure (a file system that cannot do it, a name
// that does not exist) gives the reason in `error`; nothing has changed then.
bool ExchangeFiles(const std::string& a, const std::string& b, std::string& error);

// The identity of a file (device and inode, "dev:ino"), which a rename keeps; empty when
// the path does not exist.
std::string FileIdentity(const std::string& path);

// Removes a file; false with the reason when it cannot.
bool RemoveFile(const std::string& path, std::string& error);

// Writes the folder's entries (after renames in it) out to disk; errors are ignored.
void SyncFolderOf(const std::string& path);

bool PathExists(const std::string& path);
// True for a regular file (not a link, a folder or anything else).
bool IsRegularFile(const std::string& path);

}  // namespace krv
