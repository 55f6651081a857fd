// Atomic replacement of a file on POSIX: see AtomicFile.h.
#include "platform/AtomicFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>

#include "base/KrvError.h"
#include "platform/FileSystem.h"
#include "platform/TrustedFile-posix.h"
#include "platform/UniqueFd.h"

namespace krv {

namespace {

// Where a replacement stopped: the step ("" before anything was tried), the file it
// worked on (the temporary file, or the target for the rename) and the system's error.
struct Failure {
    const char* step = "";
    std::string file;
    int error = 0;
};

enum class TemporaryName {
    Hidden,    // ".<name>.tmp-<pid>"
    Suffixed,  // "<name>.tmp"
};

enum class ModeRule {
    Exact,       // the mode asked for, whatever the process's umask
    UnderUmask,  // the mode asked for, less what the umask takes away
};

// The one replacement; nothing when the file was replaced.
std::optional<Failure> replaceFile(const std::string& path, const std::string& content, mode_t mode,
                                   TemporaryName naming, ModeRule modeRule) {
    const auto [folder, name] = SplitPath(path);
    if (name.empty()) {
        return Failure{"", path, EISDIR};
    }
    const std::string temporary = naming == TemporaryName::Suffixed
                                      ? name + ".tmp"
                                      : "." + name + ".tmp-" + std::to_string(::getpid());
    // Named as the caller named the file.
    const std::string temporaryPath = path.substr(0, path.size() - name.size()) + temporary;

    UniqueFd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dir.valid()) {
        return Failure{"open folder", temporaryPath, errno};
    }
    // A new file of our own; the rename then replaces whatever is at the name (a link
    // included), never writing through it.
    const int flags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
    UniqueFd fd(::openat(dir.get(), temporary.c_str(), flags, mode));
    if (!fd.valid() && errno == EEXIST) {
        // Left by a write cut short, or planted: ours to replace.
        ::unlinkat(dir.get(), temporary.c_str(), 0);
        fd.reset(::openat(dir.get(), temporary.c_str(), flags, mode));
    }
    if (!fd.valid()) {
        return Failure{"create", temporaryPath, errno};
    }
    std::size_t written = 0;
    Failure failure{"write", temporaryPath, WriteAll(fd, content.data(), content.size(), written)};
    if (failure.error == 0 && modeRule == ModeRule::Exact && ::fchmod(fd.get(), mode) != 0) {
        failure = {"chmod", temporaryPath, errno};
    }
    if (failure.error == 0 && ::fsync(fd.get()) != 0) {
        failure = {"fsync", temporaryPath, errno};
    }
    if (failure.error == 0) {
        if (const int error = CloseFile(fd); error != 0) {
            failure = {"close", temporaryPath, error};
        }
    }
    fd.reset();
    if (failure.error == 0 &&
        ::renameat(dir.get(), temporary.c_str(), dir.get(), name.c_str()) != 0) {
        failure = {"rename", path, errno};
    }
    if (failure.error != 0) {
        ::unlinkat(dir.get(), temporary.c_str(), 0);
        return failure;
    }
    // As SyncFolderOf: errors are ignored, the file being in place.
    ::fsync(dir.get());
    return std::nullopt;
}

}  // namespace

void WriteFileAtomically(const std::string& path, const std::string& content, FileReaders readers) {
    if (const std::optional<Failure> failure =
            replaceFile(path, content, ModeFor(readers), TemporaryName::Hidden, ModeRule::Exact)) {
        std::string message = path + ": ";
        if (*failure->step != '\0') {
            message += failure->step + std::string(": ");
        }
        throw IoError(message + std::strerror(failure->error));
    }
}

void ReplaceThroughTemporary(const std::string& path, const std::string& content,
                             FileReaders readers) {
    if (const std::optional<Failure> failure = replaceFile(
            path, content, ModeFor(readers), TemporaryName::Suffixed, ModeRule::UnderUmask)) {
        throw KrvError(failure->file + ": " + std::strerror(failure->error));
    }
}

}  // namespace krv
