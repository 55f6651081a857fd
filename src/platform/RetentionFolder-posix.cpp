// Listing and removal through an opened folder: see RetentionFolder.h.
#include "platform/RetentionFolder.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include "platform/FileSystem.h"

namespace krv {

namespace {
struct DirCloser {
    void operator()(DIR* dir) const { ::closedir(dir); }
};
}  // namespace

std::optional<RetentionFolder> RetentionFolder::Open(const std::string& path, std::string& error) {
    // O_DIRECTORY makes the open fail on anything but a folder. The descriptor kept by the object
    // anchors every later fstatat and unlinkat to this folder, even if the path is renamed.
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd.valid()) {
        error = path + ": " + std::strerror(errno);
        return std::nullopt;
    }
    return RetentionFolder(path, std::move(fd));
}

std::vector<FolderFile> RetentionFolder::RegularFiles() const {
    std::vector<FolderFile> files;
    // The listing goes through a descriptor of its own, so that the folder's stays free
    // for the checks and removals.
    const int listing = ::openat(fd_.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listing < 0) {
        return files;
    }
    const std::unique_ptr<DIR, DirCloser> dir(::fdopendir(listing));
    // When fdopendir fails it does not take `listing`, so the descriptor is closed here. On
    // success DirCloser's closedir closes it.
    if (!dir) {
        ::close(listing);
        return files;
    }
    while (const struct dirent* entry = ::readdir(dir.get())) {
        // DT_UNKNOWN is kept because some file systems give no type. The fstatat below, which does
        // not follow links, decides for every entry.
        if (entry->d_type != DT_REG && entry->d_type != DT_UNKNOWN) {
            continue;
        }
        struct stat info {};
        if (::fstatat(fd_.get(), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0 ||
            !S_ISREG(info.st_mode)) {
            continue;
        }
        // The identity comes from the same stat as the size, so Remove can later refuse a
        // different file placed under the name.
        files.push_back({entry->d_name, static_cast<std::uint64_t>(info.st_size),
                         FileIdentity(info.st_dev, info.st_ino)});
    }
    return files;
}

bool RetentionFolder::Remove(const FolderFile& file, std::string& error) const {
    struct stat info {};
    if (::fstatat(fd_.get(), file.name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
        error = std::strerror(errno);
        return false;
    }
    // A link, a folder or a file with another device and inode at the name is refused rather than
    // removed.
    if (!S_ISREG(info.st_mode) || FileIdentity(info.st_dev, info.st_ino) != file.identity) {
        error = kNotTheListedFile;
        return false;
    }
    if (::unlinkat(fd_.get(), file.name.c_str(), 0) != 0) {
        error = std::strerror(errno);
        return false;
    }
    return true;
}

// Writes the entries removed by unlinkat out to disk; the result is ignored.
void RetentionFolder::Sync() const {
    ::fsync(fd_.get());
}

}  // namespace krv
