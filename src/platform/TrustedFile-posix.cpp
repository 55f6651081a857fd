// Link-safe opening and the ownership and mode checks: see TrustedFile.h.
#include "platform/TrustedFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/FileSystem.h"
#include "platform/TrustedFile-posix.h"

namespace krv {

namespace {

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

}  // namespace

FileTrust TrustOf(const struct stat& info) {
    if (info.st_uid != 0 && info.st_uid != ::geteuid()) {
        return FileTrust::ForeignOwner;
    }
    if ((info.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        return FileTrust::WritableByOthers;
    }
    return FileTrust::Trusted;
}

UniqueFd OpenNoFollow(const std::string& path, OpenMode how, int mode) {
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
                         static_cast<mode_t>(mode)));
    if (!fd.valid()) {
        const int error = errno;
        if (error == ELOOP) {
            throw RefusedFile(path + ": " + TrustText::kIsLink);
        }
        if (error == ENXIO || error == EISDIR) {
            throw RefusedFile(path + ": " + TrustText::kNotRegular);
        }
        throw IoError(path + ": " + std::strerror(error));
    }
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0) {
        throw IoError(path + ": " + std::strerror(errno));
    }
    if (!S_ISREG(info.st_mode)) {
        throw RefusedFile(path + ": " + TrustText::kNotRegular);
    }
    const int status = ::fcntl(fd.get(), F_GETFL);
    if (status < 0 || ::fcntl(fd.get(), F_SETFL, status & ~O_NONBLOCK) != 0) {
        throw IoError(path + ": " + std::strerror(errno));
    }
    return fd;
}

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
        return errno == ENOENT ? std::string() : path + ": " + std::strerror(errno);
    }
    if (S_ISLNK(info.st_mode)) {
        return path + ": " + TrustText::kIsLink;
    }
    return reasonOf(info, path);
}

}  // namespace krv
