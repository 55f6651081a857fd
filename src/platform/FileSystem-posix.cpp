/*
 * Carries out the POSIX side of the portable file operations: renames and exchanges that never
 * overwrite, link resolution, probing a folder for atomic exchange, copies, folder creation for a
 * group, locking and raw reads and writes. Failures come back as false, an empty string, nothing
 * or an errno value, often with a text in `error` made of the path and the C library's message;
 * LockNoWait alone throws. The no-replace renames and copies rely on RENAME_NOREPLACE or on
 * link(), which fails when the new name exists. SplitPath keeps the trailing slash on the folder
 * part, which ResolveLinks and CopyNoReplace rely on when they append a name.
 */
#include "platform/FileSystem.h"

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>

#include "base/KrvError.h"
#include "platform/FileSystem-internal.h"
#include "platform/TrustedFile.h"
#include "platform/UniqueFd.h"

namespace krv {

// Negative numbers are ignored, so a failed open's -1 can be passed as it is.
void CloseDescriptor(int fd) noexcept {
    if (fd >= 0) {
        ::close(fd);
    }
}

bool RenameNoReplace(const std::string& from, const std::string& to, std::string& error) {
    // RENAME_NOREPLACE makes the rename fail with EEXIST instead of overwriting `to`, in a single
    // step.
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) {
        return true;
    }
    // Only these two errors fall back; any other, EEXIST included, is reported as it is below.
    if (errno == EINVAL || errno == ENOSYS) {
        // A file system without the flag: a hard link fails when the name is taken.
        if (::link(from.c_str(), to.c_str()) == 0) {
            if (::unlink(from.c_str()) == 0) {
                return true;
            }
            // The new name is removed again so the file is not left under both names; the unlink's
            // error is saved first because that second call may change errno.
            const int unlinkError = errno;
            ::unlink(to.c_str());
            error = from + ": " + std::strerror(unlinkError);
            return false;
        }
    }
    error = from + " -> " + to + ": " + std::strerror(errno);
    return false;
}

bool ExchangeFiles(const std::string& a, const std::string& b, std::string& error) {
    // RENAME_EXCHANGE swaps the two names in one step; both must exist, and there is no fallback,
    // which is why ProbeSwapFolder checks a folder for it.
    if (::renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) == 0) {
        return true;
    }
    error = a + " <-> " + b + ": " + std::strerror(errno);
    return false;
}

namespace {
// As the kernel's own limit on the links of one lookup.
constexpr int kLinkLimit = 40;
}  // namespace

// Resolves the folder with realpath and follows the last name one link at a time, so the final
// name itself need not exist. Example: for /etc/x where x links to y, realpath of /etc/ gives
// /etc, the candidate is /etc/x, readlink gives y and the next round looks at /etc/y.
std::optional<std::string> ResolveLinks(const std::string& path, std::string& error) {
    std::string current = path;
    // 41 rounds: a chain of up to 40 links resolves, and a 41st link ends in ELOOP.
    for (int followed = 0; followed <= kLinkLimit; ++followed) {
        const PathParts parts = SplitPath(current);
        // A path ending in a slash, or in . or .., names a folder rather than a file and is
        // refused with EISDIR.
        if (parts.name.empty() || parts.name == "." || parts.name == "..") {
            error = current + ": " + std::strerror(EISDIR);
            return std::nullopt;
        }
        std::unique_ptr<char, decltype(&std::free)> folder(
            ::realpath(parts.folder.c_str(), nullptr), &std::free);
        if (!folder) {
            error = parts.folder + ": " + std::strerror(errno);
            return std::nullopt;
        }
        std::string resolved = folder.get();
        if (resolved.back() != '/') {
            resolved += '/';
        }
        resolved += parts.name;
        char target[4096];
        const ssize_t n = ::readlink(resolved.c_str(), target, sizeof target - 1);
        if (n < 0) {
            if (errno == EINVAL || errno == ENOENT) {
                return resolved;  // not a link, or nothing there
            }
            // EINVAL (not a link) and ENOENT (nothing there) end the walk above; any other error,
            // such as EACCES, fails the whole resolution.
            error = resolved + ": " + std::strerror(errno);
            return std::nullopt;
        }
        const std::string link(target, static_cast<std::size_t>(n));
        // An absolute target starts over from itself; a relative one is taken against the link's
        // own folder, whose SplitPath part already ends in a slash.
        current = !link.empty() && link.front() == '/' ? link : SplitPath(resolved).folder + link;
    }
    error = path + ": " + std::strerror(ELOOP);
    return std::nullopt;
}

// Makes two empty files named from the process id and tries RENAME_EXCHANGE on them: NotWritable
// when either cannot be created, NoExchange when the swap fails, else Yes.
SwapSupport ProbeSwapFolder(const std::string& folder, std::string& error) {
    std::string base = folder;
    if (base.empty() || base.back() != '/') {
        base += '/';
    }
    base += ".krvbackup-prueba-" + std::to_string(::getpid());
    const std::string names[] = {base + "-a", base + "-b"};
    SwapSupport support = SwapSupport::Yes;
    int made = 0;
    for (const std::string& name : names) {
        UniqueFd fd(
            ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (!fd.valid()) {
            error = folder + ": " + std::strerror(errno);
            support = SwapSupport::NotWritable;
            break;
        }
        ++made;
    }
    if (support == SwapSupport::Yes &&
        ::renameat2(AT_FDCWD, names[0].c_str(), AT_FDCWD, names[1].c_str(), RENAME_EXCHANGE) != 0) {
        error = folder + ": " + std::strerror(errno);
        support = SwapSupport::NoExchange;
    }
    // Only the files counted in `made` are removed, so a name this call did not create is left
    // alone.
    for (int i = 0; i < made; ++i) {
        ::unlink(names[i].c_str());
    }
    return support;
}

// Followed uses stat and gives a link's target; otherwise lstat gives the link itself. Empty when
// the name cannot be examined.
std::string FileIdentity(const std::string& path, AtLink link) {
    struct stat info {};
    const int result =
        link == AtLink::Followed ? ::stat(path.c_str(), &info) : ::lstat(path.c_str(), &info);
    return result == 0 ? FileIdentity(info.st_dev, info.st_ino) : std::string();
}

bool RemoveFile(const std::string& path, std::string& error) {
    if (::unlink(path.c_str()) == 0) {
        return true;
    }
    error = path + ": " + std::strerror(errno);
    return false;
}

// Splits at the last slash, keeping it on the folder: a/b/c gives a/b/ and c, a bare c gives . and
// c, and / gives / and an empty name.
PathParts SplitPath(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) {
        return {".", path};
    }
    return {path.substr(0, slash + 1), path.substr(slash + 1)};
}

// Flushes the folder's entries so that a rename or link made in it is on disk; failures to open or
// flush are ignored.
void SyncFolderOf(const std::string& path) {
    UniqueFd fd(::open(SplitPath(path).folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.valid()) {
        ::fsync(fd.get());
    }
}

// lstat: a link whose target is missing still exists.
bool PathExists(const std::string& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0;
}

bool IsFullPath(const std::string& path) {
    return !path.empty() && path.front() == '/';
}

bool BackslashSeparatesPaths() {
    return false;
}

// lstat: a link, even one to a regular file, does not count.
bool IsRegularFile(const std::string& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// stat: a link to a folder counts as a folder.
bool IsFolder(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// Reads 8 KB pieces until end of file, retrying on EINTR. The limit is checked after each piece,
// so on false `text` keeps what was read, up to 8192 bytes past the limit.
bool ReadAll(int fd, std::string& text, std::size_t limit) {
    char buffer[8192];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            return false;
        }
        if (n == 0) {
            return true;
        }
        text.append(buffer, static_cast<std::size_t>(n));
        if (text.size() > limit) {
            return false;
        }
    }
}

UniqueFd OpenFollowed(const std::string& path) {
    return UniqueFd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
}

// Only ENOENT counts; a name that cannot be examined for another reason, such as EACCES, is not
// reported as missing.
bool NothingAt(const std::string& path) {
    struct stat there {};
    return ::lstat(path.c_str(), &there) != 0 && errno == ENOENT;
}

// Copies a regular source that UntrustedReason passes into a hidden temporary beside the target,
// then links it to the target name, so an existing target is never replaced and a partial copy
// never shows under it. Example: target /etc/krv/a.conf is written as /etc/krv/.a.conf.XXXXXX, the
// X's filled by mkostemp.
bool CopyNoReplace(const std::string& source, const std::string& target) {
    UniqueFd in(::open(source.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat info {};
    if (!in.valid() || ::fstat(in.get(), &info) != 0 || !S_ISREG(info.st_mode)) {
        return false;
    }
    // A file that others could have written is not made our own.
    if (!UntrustedReason(in.get(), source).empty()) {
        return false;
    }
    const PathParts parts = SplitPath(target);
    std::string tempName = parts.folder + "." + parts.name + ".XXXXXX";
    UniqueFd out(::mkostemp(tempName.data(), O_CLOEXEC));
    if (!out.valid()) {
        return false;
    }
    // A settings file: read whole, then written.
    std::string text;
    std::size_t written = 0;
    bool copied = ReadAll(in.get(), text) && WriteAll(out, text.data(), text.size(), written) == 0;
    ::fchmod(out.get(), info.st_mode & 0777);
    // release() hands the descriptor over so only this close runs, and its failure counts as a
    // failed copy.
    if (::close(out.release()) != 0) {
        copied = false;
    }
    bool placed = false;
    if (copied) {
        // link() fails with EEXIST when the target exists, which is what keeps the copy from
        // replacing it.
        placed = ::link(tempName.c_str(), target.c_str()) == 0;
    }
    ::unlink(tempName.c_str());
    return placed;
}

std::string UntrustedFolderReason(const std::string& folder, const std::string& named) {
    UniqueFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    return fd.valid() ? UntrustedReason(fd.get(), named) : std::string();
}

// Creates the folder 0750 (less the umask), then gives it the named group and mode 02770, whose
// setgid bit makes new entries take that group. An unknown group or a failed chown leaves it 0750
// and still returns true; an existing name is true only when it is a folder.
bool MakeFolderForGroup(const std::string& path, const char* group) {
    if (::mkdir(path.c_str(), 0750) == 0) {
        if (const struct group* owner = ::getgrnam(group)) {
            if (::chown(path.c_str(), static_cast<uid_t>(-1), owner->gr_gid) == 0) {
                ::chmod(path.c_str(), 02770);
            }
        }
        return true;
    }
    return errno == EEXIST && IsFolder(path);
}

// `read` is false when the folder cannot be opened; names come as readdir gives them, . and ..
// included.
std::vector<std::string> FolderEntryNames(const std::string& folder, bool& read) {
    std::vector<std::string> names;
    const std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(folder.c_str()), ::closedir);
    read = dir != nullptr;
    if (!dir) {
        return names;
    }
    while (const dirent* entry = ::readdir(dir.get())) {
        names.emplace_back(entry->d_name);
    }
    return names;
}

std::string RunLogText(const std::string& utf8) {
    return utf8;
}

// An exclusive flock that does not wait: a lock held elsewhere (EWOULDBLOCK) throws IoError saying
// the file is in use, any other error throws with its message.
void LockNoWait(const UniqueFd& fd, const std::string& path) {
    if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        throw IoError(error == EWOULDBLOCK ? path + ": in use by another process"
                                           : path + ": " + std::strerror(error));
    }
}

// Loops until every byte is written, retrying on EINTR; returns 0 or the failing write's errno,
// with `written` counting the bytes that did go out.
int WriteAll(const UniqueFd& fd, const char* data, std::size_t size, std::size_t& written) {
    written = 0;
    while (written < size) {
        const ssize_t n = ::write(fd.get(), data + written, size - written);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return errno;
        }
        written += static_cast<std::size_t>(n);
    }
    return 0;
}

// The descriptor is released from `fd` before closing, so it is closed once; returns 0 or errno.
int CloseFile(UniqueFd& fd) {
    return ::close(fd.release()) != 0 ? errno : 0;
}

}  // namespace krv
