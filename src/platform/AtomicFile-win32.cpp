/*
 * Replaces a whole file on Windows by writing a temporary file, flushing it and moving it over the
 * target, deleting the temporary whenever a step fails. WriteFileAtomically uses a hidden
 * per-process temporary name and raises IoError naming the failed step, while
 * ReplaceThroughTemporary uses "<path>.tmp" and raises KrvError naming the file that failed; both
 * ignore `readers`.
 */
#include <optional>

#include "base/KrvError.h"
#include "platform/AtomicFile.h"
#include "platform/FileSystem.h"
#include "platform/Windows-win32.h"

namespace krv {

namespace {

// The step that failed, the file it worked on (the temporary one, or the target for the rename)
// and GetLastError's code.
struct Failure {
    const char* step = "";
    std::string file;
    DWORD error = 0;
};

// The temporary file made anew (whatever was at its name removed first, never written
// through: a reparse point there is removed, not followed), written, flushed, then moved
// over the name in one step, written through.
std::optional<Failure> replaceFile(const std::string& path, const std::string& content,
                                   const std::string& temporaryPath) {
    const std::wstring temporary = NativePath(temporaryPath);
    UniqueHandle file(CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                  FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.valid() && GetLastError() == ERROR_FILE_EXISTS) {
        DeleteFileW(temporary.c_str());
        file.reset(CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                               FILE_ATTRIBUTE_NORMAL, nullptr));
    }
    if (!file.valid()) {
        return Failure{"create", temporaryPath, GetLastError()};
    }
    std::optional<Failure> failure;
    std::size_t done = 0;
    while (!failure && done < content.size()) {
        const std::size_t rest = content.size() - done;
        // WriteFile takes a DWORD count, so the content goes out in pieces of at most 2^30 bytes:
        // 3 GiB takes three calls, and a short write loops for the rest.
        const DWORD piece = rest > (1u << 30) ? (1u << 30) : static_cast<DWORD>(rest);
        DWORD written = 0;
        if (!WriteFile(file.get(), content.data() + done, piece, &written, nullptr)) {
            failure = Failure{"write", temporaryPath, GetLastError()};
        }
        done += written;
    }
    if (!failure && !FlushFileBuffers(file.get())) {
        failure = Failure{"flush", temporaryPath, GetLastError()};
    }
    // The handle, opened with no sharing, is closed before the move so that MoveFileExW can take
    // the file.
    file.reset();
    if (!failure && !MoveFileExW(temporary.c_str(), NativePath(path).c_str(),
                                 MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        failure = Failure{"rename", path, GetLastError()};
    }
    if (failure) {
        DeleteFileW(temporary.c_str());
    }
    return failure;
}

}  // namespace

void WriteFileAtomically(const std::string& path, const std::string& content,
                         FileReaders /*readers*/) {
    const auto [folder, name] = SplitPath(path);
    // A path ending in a separator names no file to replace.
    if (name.empty()) {
        throw IoError(path + ": " + WindowsErrorText(ERROR_DIRECTORY));
    }
    const std::string temporary = path.substr(0, path.size() - name.size()) + "." + name + ".tmp-" +
                                  std::to_string(GetCurrentProcessId());
    if (const std::optional<Failure> failure = replaceFile(path, content, temporary)) {
        throw IoError(path + ": " + failure->step + ": " + WindowsErrorText(failure->error));
    }
}

void ReplaceThroughTemporary(const std::string& path, const std::string& content,
                             FileReaders /*readers*/) {
    // The file named is the temporary one for create, write and flush failures, and `path` for the
    // rename.
    if (const std::optional<Failure> failure = replaceFile(path, content, path + ".tmp")) {
        throw KrvError(failure->file + ": " + WindowsErrorText(failure->error));
    }
}

}  // namespace krv
