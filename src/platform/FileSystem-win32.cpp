/*
 * Carries out the same file operations for Windows on wide paths from NativePath, reporting
 * failures with the text of GetLastError. With no one-step name exchange, ExchangeFiles is three
 * renames that never replace, calling RepairCutExchange when it stops after the first move, and
 * ProbeSwapFolder only checks that a file can be made. C runtime descriptors and handles meet
 * through HandleOfDescriptor and DescriptorOfHandle, so ReadAll, WriteAll, LockNoWait and
 * CloseFile take the same descriptors as on POSIX. New files and folders get the access list their
 * folder hands down.
 */
#include <fcntl.h>
#include <io.h>

#include <memory>
#include <optional>

#include "base/KrvError.h"
#include "platform/FileSystem-internal.h"
#include "platform/FileSystem.h"
#include "platform/TrustedFile.h"
#include "platform/UniqueFd.h"
#include "platform/Windows-win32.h"

namespace krv {

namespace {

// GetLastError is read when this is called, so it must come right after the failing call, before
// another system call can change it.
std::string failure(const std::string& what) {
    return what + ": " + WindowsErrorText(GetLastError());
}

// A rename that fails when the new name is taken, written through to the disk before it
// returns.
bool moveNoReplace(const std::string& from, const std::string& to) {
    return MoveFileExW(NativePath(from).c_str(), NativePath(to).c_str(), MOVEFILE_WRITE_THROUGH) !=
           FALSE;
}

DWORD attributesOf(const std::string& path) {
    return GetFileAttributesW(NativePath(path).c_str());
}

// Sharing read, write and delete means an open for attributes does not stop others from using,
// renaming or removing the file.
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// Asks only for attribute access. FILE_FLAG_BACKUP_SEMANTICS is needed to open a folder at all;
// with AtLink::Itself, FILE_FLAG_OPEN_REPARSE_POINT opens a link itself rather than what it leads
// to.
UniqueHandle openInfo(const std::string& path, AtLink link) {
    DWORD flags = FILE_FLAG_BACKUP_SEMANTICS;
    if (link == AtLink::Itself) {
        flags |= FILE_FLAG_OPEN_REPARSE_POINT;
    }
    return UniqueHandle(CreateFileW(NativePath(path).c_str(), FILE_READ_ATTRIBUTES, kShareAll,
                                    nullptr, OPEN_EXISTING, flags, nullptr));
}

}  // namespace

bool RenameNoReplace(const std::string& from, const std::string& to, std::string& error) {
    // MoveFileExW without MOVEFILE_REPLACE_EXISTING fails when `to` exists, so no fallback is
    // needed.
    if (moveNoReplace(from, to)) {
        return true;
    }
    error = failure(from + " -> " + to);
    return false;
}

bool ExchangeFiles(const std::string& a, const std::string& b, std::string& error) {
    // No one-step exchange here: three renames, each one that never replaces (see
    // RepairCutExchange for a cut between them).
    const std::string third = ExchangeTemporaryName(b);
    // Both names are checked before anything moves; SetLastError makes failure() report the
    // missing file.
    if (!PathExists(a) || !PathExists(b)) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        error = failure(a + " <-> " + b);
        return false;
    }
    // The identity of b is taken before any move and handed to RepairCutExchange if a later step
    // fails.
    const std::string identity = FileIdentity(b);
    // Example: with a holding old and b holding new, step one puts old at the temporary name, step
    // two puts new at a, step three puts old at b.
    if (!moveNoReplace(a, third)) {
        error = failure(a + " <-> " + b);
        return false;
    }
    // Here a has moved away while b still holds its name; the repair's result is ignored and the
    // exchange fails either way.
    if (!moveNoReplace(b, a)) {
        error = failure(a + " <-> " + b);
        std::string ignored;
        RepairCutExchange(a, b, identity, ignored);
        return false;
    }
    if (!moveNoReplace(third, b)) {
        error = failure(a + " <-> " + b);
        // Both files have moved; the last step is made again or left for the recovery.
        std::string ignored;
        // True only when the repair succeeds and nothing is left at the temporary name; `error`
        // keeps the third step's failure either way.
        return RepairCutExchange(a, b, identity, ignored) && !PathExists(third);
    }
    return true;
}

// Resolves through the system rather than link by link: an existing path is opened following links
// and its final path read; a missing one has its folder resolved that way and the name appended as
// given.
std::optional<std::string> ResolveLinks(const std::string& path, std::string& error) {
    // The folder is resolved by the system; the last name is followed when it is there.
    const PathParts parts = SplitPath(path);
    if (parts.name.empty() || parts.name == "." || parts.name == "..") {
        error = path + ": is a folder";
        return std::nullopt;
    }
    auto finalPath = [&error](const std::string& of) -> std::optional<std::string> {
        const UniqueHandle handle = openInfo(of, AtLink::Followed);
        if (!handle.valid()) {
            error = failure(of);
            return std::nullopt;
        }
        std::wstring final(32768, L'\0');
        const DWORD length = GetFinalPathNameByHandleW(handle.get(), final.data(),
                                                       static_cast<DWORD>(final.size()), 0);
        // 0 is an error, and a length as long as the buffer means the path did not fit; both fail.
        if (length == 0 || length >= final.size()) {
            error = failure(of);
            return std::nullopt;
        }
        final.resize(length);
        if (final.rfind(L"\\\\?\\UNC\\", 0) == 0) {
            final = L"\\\\" + final.substr(8);
        } else if (final.rfind(L"\\\\?\\", 0) == 0) {
            final = final.substr(4);
        }
        return Utf8(final);
    };
    // A name that does not exist cannot be opened, so only its folder is resolved.
    if (attributesOf(path) != INVALID_FILE_ATTRIBUTES) {
        return finalPath(path);
    }
    std::optional<std::string> folder = finalPath(parts.folder);
    if (!folder) {
        return std::nullopt;
    }
    // A separator is added unless the folder's path already ends in one, as a drive root does.
    if (folder->back() != '\\') {
        *folder += '\\';
    }
    return *folder + parts.name;
}

// One file is made with CREATE_NEW and delete-on-close, so it is gone once the handle leaves
// scope; NoExchange is never returned here.
SwapSupport ProbeSwapFolder(const std::string& folder, std::string& error) {
    // The exchange is made of renames, which any folder that files can be made in allows.
    std::string base = folder;
    if (base.empty() || (base.back() != '/' && base.back() != '\\')) {
        base += '\\';
    }
    base += ".krvbackup-prueba-" + std::to_string(GetCurrentProcessId());
    const UniqueHandle file(
        CreateFileW(NativePath(base).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                    FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr));
    if (!file.valid()) {
        error = failure(folder);
        return SwapSupport::NotWritable;
    }
    return SwapSupport::Yes;
}

// Joins the volume serial number with the 64-bit file index built from its high and low halves;
// empty when the file cannot be opened or queried.
std::string FileIdentity(const std::string& path, AtLink link) {
    const UniqueHandle handle = openInfo(path, link);
    BY_HANDLE_FILE_INFORMATION info{};
    if (!handle.valid() || !GetFileInformationByHandle(handle.get(), &info)) {
        return {};
    }
    return FileIdentity(
        info.dwVolumeSerialNumber,
        (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow);
}

bool RemoveFile(const std::string& path, std::string& error) {
    if (DeleteFileW(NativePath(path).c_str())) {
        return true;
    }
    error = failure(path);
    return false;
}

PathParts SplitPath(const std::string& path) {
    const std::size_t slash = path.find_last_of("/\\");
    if (slash == std::string::npos) {
        return {".", path};
    }
    return {path.substr(0, slash + 1), path.substr(slash + 1)};
}

void SyncFolderOf(const std::string&) {
    // Renames are written through (MOVEFILE_WRITE_THROUGH); Windows has no flush of a
    // folder's entries of its own.
}

bool PathExists(const std::string& path) {
    return attributesOf(path) != INVALID_FILE_ATTRIBUTES;
}

// Full means a leading separator (\a, \\server\share) or a drive letter, colon and separator.
// Example: C:\a and c:/a are full; C:a, relative to that drive's current folder, is not.
bool IsFullPath(const std::string& path) {
    const auto separator = [](char c) { return c == '\\' || c == '/'; };
    if (!path.empty() && separator(path.front())) {
        return true;
    }
    const bool letter = path.size() >= 3 &&
                        ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z'));
    return letter && path[1] == ':' && separator(path[2]);
}

bool BackslashSeparatesPaths() {
    return true;
}

// These are the attributes of the name itself, so folders, links (reparse points) and devices are
// not regular files.
bool IsRegularFile(const std::string& path) {
    const DWORD attributes = attributesOf(path);
    return attributes != INVALID_FILE_ATTRIBUTES &&
           (attributes &
            (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE)) == 0;
}

// Opened following links, so a link to a folder counts as a folder.
bool IsFolder(const std::string& path) {
    const UniqueHandle handle = openInfo(path, AtLink::Followed);
    BY_HANDLE_FILE_INFORMATION info{};
    return handle.valid() && GetFileInformationByHandle(handle.get(), &info) &&
           (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// Reads through the descriptor's handle in 8 KB pieces until ReadFile gives 0 bytes; as on POSIX,
// the limit is checked after each piece.
bool ReadAll(int fd, std::string& text, std::size_t limit) {
    const HANDLE handle = HandleOfDescriptor(fd);
    char buffer[8192];
    for (;;) {
        DWORD n = 0;
        if (!ReadFile(handle, buffer, sizeof buffer, &n, nullptr)) {
            return false;
        }
        if (n == 0) {
            return true;
        }
        text.append(buffer, n);
        if (text.size() > limit) {
            return false;
        }
    }
}

UniqueFd OpenFollowed(const std::string& path) {
    // READ_CONTROL next to GENERIC_READ lets the file's owner and access list be read through the
    // same descriptor.
    HANDLE handle = CreateFileW(NativePath(path).c_str(), GENERIC_READ | READ_CONTROL, kShareAll,
                                nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        return UniqueFd();
    }
    return UniqueFd(DescriptorOfHandle(handle, _O_RDONLY));
}

// Only the two not-found errors mean nothing is there; access denied and other errors do not.
bool NothingAt(const std::string& path) {
    return attributesOf(path) == INVALID_FILE_ATTRIBUTES &&
           (GetLastError() == ERROR_FILE_NOT_FOUND || GetLastError() == ERROR_PATH_NOT_FOUND);
}

// Example: target C:\krv\a.conf is written first as C:\krv\.a.conf.1234 when the process id is
// 1234.
bool CopyNoReplace(const std::string& source, const std::string& target) {
    UniqueFd in = OpenFollowed(source);
    // IsRegularFile looks at the name itself, so a source that is a link is refused.
    if (!in.valid() || !IsRegularFile(source) || !UntrustedReason(in.get(), source).empty()) {
        return false;
    }
    std::string text;
    if (!ReadAll(in.get(), text)) {
        return false;
    }
    // Written under a temporary name, then renamed in without replacing.
    const PathParts parts = SplitPath(target);
    const std::string temporary =
        parts.folder + "." + parts.name + "." + std::to_string(GetCurrentProcessId());
    UniqueHandle out(CreateFileW(NativePath(temporary).c_str(), GENERIC_WRITE, 0, nullptr,
                                 CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!out.valid()) {
        return false;
    }
    DWORD written = 0;
    // One WriteFile of the whole text; the count written must match, and the data is flushed
    // before the move.
    bool copied =
        WriteFile(out.get(), text.data(), static_cast<DWORD>(text.size()), &written, nullptr) &&
        written == text.size() && FlushFileBuffers(out.get());
    // Closed before the move, since the file was opened without sharing.
    out.reset();
    // On any failure, including a target that already exists, the temporary is deleted.
    const bool placed = copied && moveNoReplace(temporary, target);
    if (!placed) {
        DeleteFileW(NativePath(temporary).c_str());
    }
    return placed;
}

// Asks UntrustedReason of the folder and, when the reason starts with the folder's path, puts
// `named` there instead, and likewise when the path ends it. Example: folder C:\x, named N, and a
// reason of C:\x followed by text T give N followed by T. Not a folder: empty.
std::string UntrustedFolderReason(const std::string& folder, const std::string& named) {
    if (!IsFolder(folder)) {
        return "";
    }
    const std::string reason = UntrustedReason(folder);
    // Named as the caller names it.
    if (reason.empty() || reason.rfind(folder, 0) != 0) {
        return reason;
    }
    std::string renamed = named + reason.substr(folder.size());
    const std::size_t fix = renamed.rfind(folder);
    if (fix != std::string::npos && fix + folder.size() == renamed.size()) {
        renamed.replace(fix, folder.size(), named);
    }
    return renamed;
}

bool MakeFolderForGroup(const std::string& path, const char* /*group*/) {
    // The folder takes its parent's inherited access list; the server's account reaches
    // it through that list (the group of POSIX has no counterpart here).
    if (CreateDirectoryW(NativePath(path).c_str(), nullptr)) {
        return true;
    }
    return GetLastError() == ERROR_ALREADY_EXISTS && IsFolder(path);
}

// Lists every entry that FindFirstFileW and FindNextFileW give for folder\*, . and .. included
// when the system reports them; `read` is false when the first lookup fails.
std::vector<std::string> FolderEntryNames(const std::string& folder, bool& read) {
    std::vector<std::string> names;
    std::string pattern = folder;
    if (pattern.empty() || (pattern.back() != '/' && pattern.back() != '\\')) {
        pattern += '\\';
    }
    pattern += '*';
    WIN32_FIND_DATAW entry{};
    const HANDLE find = FindFirstFileW(NativePath(pattern).c_str(), &entry);
    read = find != INVALID_HANDLE_VALUE;
    if (!read) {
        return names;
    }
    do {
        names.push_back(Utf8(entry.cFileName));
    } while (FindNextFileW(find, &entry));
    FindClose(find);
    return names;
}

// Converts UTF-8 to code page 1252, the first call measuring and the second filling.
// WC_NO_BEST_FIT_CHARS with ? as the default puts ? for each character 1252 lacks rather than a
// look-alike; an empty wide text gives empty.
std::string RunLogText(const std::string& utf8) {
    constexpr UINT kWindows1252 = 1252;
    const std::wstring wide = Wide(utf8);
    if (wide.empty()) {
        return {};
    }
    const int size = static_cast<int>(wide.size());
    const int length = WideCharToMultiByte(kWindows1252, WC_NO_BEST_FIT_CHARS, wide.data(), size,
                                           nullptr, 0, "?", nullptr);
    std::string text(static_cast<std::size_t>(length), '\0');
    WideCharToMultiByte(kWindows1252, WC_NO_BEST_FIT_CHARS, wide.data(), size, text.data(), length,
                        "?", nullptr);
    return text;
}

// Locks the whole file, from offset 0 (the zeroed OVERLAPPED) for MAXDWORD by MAXDWORD bytes,
// exclusive and without waiting; a lock held elsewhere throws IoError saying it is in use.
void LockNoWait(const UniqueFd& fd, const std::string& path) {
    OVERLAPPED whole{};
    if (!LockFileEx(HandleOfDescriptor(fd.get()),
                    LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, MAXDWORD, MAXDWORD,
                    &whole)) {
        const DWORD error = GetLastError();
        throw IoError(error == ERROR_LOCK_VIOLATION ? path + ": in use by another process"
                                                    : path + ": " + WindowsErrorText(error));
    }
}

int WriteAll(const UniqueFd& fd, const char* data, std::size_t size, std::size_t& written) {
    written = 0;
    const HANDLE handle = HandleOfDescriptor(fd.get());
    while (written < size) {
        const std::size_t rest = size - written;
        // WriteFile takes a DWORD count, so at most 1 GiB goes per call: 3 GiB is written in three
        // calls.
        const DWORD piece = rest > (1u << 30) ? (1u << 30) : static_cast<DWORD>(rest);
        DWORD n = 0;
        if (!WriteFile(handle, data + written, piece, &n, nullptr)) {
            // The Windows error is turned into an errno value, as the POSIX version returns.
            return ErrnoOfWindowsError(GetLastError());
        }
        written += n;
    }
    return 0;
}

// A released or never opened descriptor (negative) closes as success; a failed _close reports EIO.
int CloseFile(UniqueFd& fd) {
    const int number = fd.release();
    return number >= 0 && _close(number) != 0 ? EIO : 0;
}

}  // namespace krv
