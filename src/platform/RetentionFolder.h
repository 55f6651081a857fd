// The folder side of retention: the regular files of a folder, and the removal of one of
// them through the opened folder. A name that holds a link, a folder or anything but a
// regular file is never listed and never removed, and a file is removed only while it is
// still the very file that was listed (same identity: device and inode).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/UniqueFd.h"

namespace krv {

// Why a listed file is not removed after all: its name holds another file now.
inline constexpr const char* kNotTheListedFile = "ya no es el archivo que se listó";

struct FolderFile {
    std::string name;
    std::uint64_t size = 0;
    std::string identity;  // as FileIdentity gives it
};

class RetentionFolder {
public:
    // Opens the folder; none when it cannot be opened (`error` says why).
    static std::optional<RetentionFolder> Open(const std::string& path, std::string& error);

    // The regular files directly in the folder (not links, not folders).
    std::vector<FolderFile> RegularFiles() const;
    // Removes the file when its name still holds that same regular file; false with the
    // reason otherwise.
    bool Remove(const FolderFile& file, std::string& error) const;
    // Writes the folder's entries out to disk; errors are ignored.
    void Sync() const;

    const std::string& path() const { return path_; }

private:
    RetentionFolder(std::string path, UniqueFd fd) : path_(std::move(path)), fd_(std::move(fd)) {}
    std::string path_;
    UniqueFd fd_;
};

}  // namespace krv
