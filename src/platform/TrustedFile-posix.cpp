// Link-safe opening and the ownership and mode checks: see TrustedFile.h.
#include "platform/TrustedFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "platform/FileSystem.h"
#include "platform/TrustedFile-posix.h"

namespace krv {

namespace {

// Builds "<path>: <why>" followed by the path again, so the message ends with a ready command for
// that path; "" when TrustOf finds the file trusted.
std::string reasonOf(const struct stat& info, const std::string& path) {
    switch (TrustOf(info)) {
        case FileTrust::ForeignOwner:
            return path + ": " + TrustText::kForeignOwner + path;
        case FileTrust::WritableByOthers:
            return path + ": " + TrustText::kWritableByOthers + path;
        case FileTrust::Trusted:
            break;
    }
    return "";
}

// More links than this on the way to a file is a loop, as the system counts (ELOOP).
constexpr int kMostLinks = 40;

// The names of a path, the first at the back, to be taken one at a time.
void pushNames(const std::string& path, std::vector<std::string>& names) {
    // Splits on '/' and drops empty pieces, so repeated, leading or trailing slashes add nothing;
    // "/a//b/" gives a and b, pushed as b then a, so the back is a.
    std::vector<std::string> inOrder;
    std::size_t start = 0;
    // "<=" and the min with size let the last piece, which has no slash after it, be taken too.
    while (start <= path.size()) {
        const std::size_t slash = std::min(path.find('/', start), path.size());
        if (slash > start) {
            inOrder.push_back(path.substr(start, slash - start));
        }
        start = slash + 1;
    }
    names.insert(names.end(), inOrder.rbegin(), inOrder.rend());
}

// A folder as UntrustedReason judges it, with the sticky exception.
std::string folderReason(const struct stat& info, const std::string& folder) {
    // Only WritableByOthers is excused by the sticky bit; a foreign owner fails even when the bit
    // is set.
    if ((info.st_mode & S_ISVTX) != 0 && TrustOf(info) == FileTrust::WritableByOthers) {
        return "";  // owned by root or us (the owner is checked before the mode)
    }
    return reasonOf(info, folder);
}

std::string failed(const std::string& path, int error) {
    return path + ": " + std::strerror(error);
}

}  // namespace

// Walks the path name by name from "/", reading each link itself with lstat and readlink, so every
// folder and every link on the way is judged; `names` is a stack of names still to walk.
std::string UntrustedFolderOnPath(const std::string& path) {
    // The walk starts at "/", so a relative path is refused.
    if (path.empty() || path.front() != '/') {
        return failed(path, EINVAL);
    }
    std::string folder = "/";
    struct stat info {};
    if (::stat(folder.c_str(), &info) != 0) {
        return failed(folder, errno);
    }
    // The root folder is judged first, as no name leads to it.
    if (std::string why = folderReason(info, folder); !why.empty()) {
        return why;
    }
    std::vector<std::string> names;
    pushNames(path, names);
    int links = 0;
    while (!names.empty()) {
        const std::string name = std::move(names.back());
        names.pop_back();
        if (name == ".") {
            continue;
        }
        if (name == "..") {
            // `folder` holds no link, so its parent is the one above it by name.
            folder = folder.substr(0, std::max<std::size_t>(folder.rfind('/'), 1));
            continue;
        }
        // At the root this avoids a "//name" entry.
        const std::string entry = folder == "/" ? "/" + name : folder + "/" + name;
        if (::lstat(entry.c_str(), &info) != 0) {
            return failed(entry, errno);
        }
        if (S_ISLNK(info.st_mode)) {
            if (TrustOf(info) == FileTrust::ForeignOwner) {
                return reasonOf(info, entry);  // a link's own mode means nothing
            }
            // The count runs over the whole walk, so more than 40 links in all fail, not only a
            // loop.
            if (++links > kMostLinks) {
                return failed(path, ELOOP);
            }
            // One byte more than lstat's size, so a filled buffer shows the link grew before
            // readlink.
            std::string target(static_cast<std::size_t>(info.st_size) + 1, '\0');
            const ssize_t length = ::readlink(entry.c_str(), target.data(), target.size());
            if (length < 0) {
                return failed(entry, errno);
            }
            if (static_cast<std::size_t>(length) == target.size()) {
                return failed(entry, ENAMETOOLONG);  // longer than it said: changed meanwhile
            }
            target.resize(static_cast<std::size_t>(length));
            // An absolute target restarts at "/"; a relative one goes on from the link's own
            // folder, since `folder` was not advanced.
            if (!target.empty() && target.front() == '/') {
                folder.assign(1, '/');
            }
            // The target's names sit above the remaining ones, so they are walked before the rest
            // of the path.
            pushNames(target, names);
            continue;
        }
        // The entry is the file when only "." names remain; it is neither judged nor required to
        // be a folder, but if it is a link its target was walked above.
        const bool last =
            std::all_of(names.begin(), names.end(), [](const std::string& n) { return n == "."; });
        if (last) {
            return "";
        }
        // A name in the middle that is not a folder ends the walk.
        if (!S_ISDIR(info.st_mode)) {
            return failed(entry, ENOTDIR);
        }
        if (std::string why = folderReason(info, entry); !why.empty()) {
            return why;
        }
        folder = entry;
    }
    return "";
}

// Permission bits handed to openat when the file is created; the process umask can still remove
// bits.
mode_t ModeFor(FileReaders readers) {
    switch (readers) {
        case FileReaders::Group:
            return 0640;
        case FileReaders::Everyone:
            return 0644;
        case FileReaders::Owner:
            break;
    }
    return 0600;
}

// The owner is checked before the mode, so WritableByOthers implies the owner is root or the
// effective user.
FileTrust TrustOf(const struct stat& info) {
    if (info.st_uid != 0 && info.st_uid != ::geteuid()) {
        return FileTrust::ForeignOwner;
    }
    if ((info.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        return FileTrust::WritableByOthers;
    }
    return FileTrust::Trusted;
}

// Links in the folder part are followed by the first open; O_NOFOLLOW on openat refuses only a
// link at the final name.
UniqueFd OpenNoFollow(const std::string& path, OpenMode how, FileReaders readers) {
    int flags = O_RDONLY;
    switch (how) {
        case OpenMode::Read:
            break;
        case OpenMode::ReadWriteCreate:
            flags = O_RDWR | O_CREAT;
            break;
        case OpenMode::AppendCreate:
            flags = O_WRONLY | O_APPEND | O_CREAT;
            break;
    }
    const auto [folder, name] = SplitPath(path);
    UniqueFd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dir.valid()) {
        throw IoError(path + ": " + std::strerror(errno));
    }
    // Non-blocking, so that a FIFO planted at the name is refused instead of waited on.
    UniqueFd fd(::openat(dir.get(), name.c_str(), flags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC,
                         ModeFor(readers)));
    if (!fd.valid()) {
        const int error = errno;
        // O_NOFOLLOW reports a link at the name as ELOOP.
        if (error == ELOOP) {
            throw RefusedFile(path + ": " + TrustText::kIsLink);
        }
        // ENXIO comes from a non-blocking write-only open of a FIFO without a reader, EISDIR from
        // opening a folder for writing.
        if (error == ENXIO || error == EISDIR) {
            throw RefusedFile(path + ": " + TrustText::kNotRegular);
        }
        throw IoError(path + ": " + std::strerror(error));
    }
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0) {
        throw IoError(path + ": " + std::strerror(errno));
    }
    // Judged on the opened descriptor, so what was opened is what is checked; a FIFO opened for
    // reading is refused here.
    if (!S_ISREG(info.st_mode)) {
        throw RefusedFile(path + ": " + TrustText::kNotRegular);
    }
    // Clears the non-blocking flag, which was needed only for the open, before the descriptor is
    // handed out.
    const int status = ::fcntl(fd.get(), F_GETFL);
    if (status < 0 || ::fcntl(fd.get(), F_SETFL, status & ~O_NONBLOCK) != 0) {
        throw IoError(path + ": " + std::strerror(errno));
    }
    return fd;
}

// fstat judges the open file itself, not whatever the path names now.
std::string UntrustedReason(int fd, const std::string& path) {
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        return path + ": " + std::strerror(errno);
    }
    return reasonOf(info, path);
}

std::string UntrustedReason(const std::string& path) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) {
        // lstat keeps a link from being followed; a missing file passes with "".
        return errno == ENOENT ? std::string() : path + ": " + std::strerror(errno);
    }
    if (S_ISLNK(info.st_mode)) {
        return path + ": " + TrustText::kIsLink;
    }
    return reasonOf(info, path);
}

}  // namespace krv
