/*
 * Lists and removes regular files of a retention folder on Windows, working by path while a folder
 * handle stays open. Open holds the folder without delete sharing. RegularFiles records each
 * regular file's size and its identity (volume serial and file index). Remove compares that
 * identity twice, by path and then on the handle that deletes, before marking the file for
 * deletion.
 */
#include <fcntl.h>

#include "platform/FileSystem.h"
#include "platform/RetentionFolder.h"
#include "platform/Windows-win32.h"

namespace krv {

namespace {

// "C:\a" with "x" gives "C:\a\x"; "C:\a\" gives the same without doubling the separator.
std::string inFolder(const std::string& folder, const std::string& name) {
    if (!folder.empty() && (folder.back() == '/' || folder.back() == '\\')) {
        return folder + name;
    }
    return folder + "\\" + name;
}

// The identity and size of a regular file at the name (a reparse point is not followed
// and not taken); false for anything else.
bool regularFile(const std::string& path, std::string& identity, std::uint64_t& size) {
    // BACKUP_SEMANTICS lets a folder open so its attribute can reject it. OPEN_REPARSE_POINT opens
    // a link itself rather than its target. Full sharing keeps the check working on files others
    // hold open.
    const UniqueHandle handle(
        CreateFileW(NativePath(path).c_str(), FILE_READ_ATTRIBUTES,
                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                    FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    BY_HANDLE_FILE_INFORMATION info{};
    if (!handle.valid() || !GetFileInformationByHandle(handle.get(), &info) ||
        (info.dwFileAttributes &
         (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE)) != 0) {
        return false;
    }
    // The 64-bit index and size are joined from their halves: high 1 and low 5 give 4294967301.
    identity =
        FileIdentity(info.dwVolumeSerialNumber,
                     (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow);
    size = (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
    return true;
}

}  // namespace

std::optional<RetentionFolder> RetentionFolder::Open(const std::string& path, std::string& error) {
    // The folder held open (without delete sharing) for as long as it is worked in, so
    // that it cannot be renamed or replaced meanwhile.
    HANDLE handle = CreateFileW(NativePath(path).c_str(), FILE_LIST_DIRECTORY,
                                FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        error = path + ": " + WindowsErrorText(GetLastError());
        return std::nullopt;
    }
    // The folder is held through this descriptor until the object is destroyed.
    const int fd = DescriptorOfHandle(handle, _O_RDONLY);
    if (fd < 0) {
        error = path + ": cannot take the folder's handle";
        return std::nullopt;
    }
    return RetentionFolder(path, UniqueFd(fd));
}

std::vector<FolderFile> RetentionFolder::RegularFiles() const {
    std::vector<FolderFile> files;
    bool read = false;
    for (const std::string& name : FolderEntryNames(path_, read)) {
        if (name == "." || name == "..") {
            continue;
        }
        FolderFile file;
        if (regularFile(inFolder(path_, name), file.identity, file.size)) {
            file.name = name;
            files.push_back(std::move(file));
        }
    }
    return files;
}

bool RetentionFolder::Remove(const FolderFile& file, std::string& error) const {
    const std::string path = inFolder(path_, file.name);
    std::string identity;
    std::uint64_t size = 0;
    // A name that still exists but is not a regular file is not the listed one. Otherwise the last
    // system error is reported.
    if (!regularFile(path, identity, size)) {
        if (PathExists(path)) {
            error = kNotTheListedFile;
        } else {
            error = WindowsErrorText(GetLastError());
        }
        return false;
    }
    // This check by path is only a first filter. The file could still be replaced before the
    // delete handle opens, hence the second check on that handle.
    if (identity != file.identity) {
        error = kNotTheListedFile;
        return false;
    }
    // Opened for deletion without following a reparse point, its identity checked again
    // on the very handle that deletes it.
    const UniqueHandle handle(CreateFileW(NativePath(path).c_str(), DELETE | FILE_READ_ATTRIBUTES,
                                          FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                          nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT,
                                          nullptr));
    BY_HANDLE_FILE_INFORMATION info{};
    if (!handle.valid() || !GetFileInformationByHandle(handle.get(), &info)) {
        error = WindowsErrorText(GetLastError());
        return false;
    }
    if (FileIdentity(info.dwVolumeSerialNumber,
                     (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) |
                         info.nFileIndexLow) != file.identity) {
        error = kNotTheListedFile;
        return false;
    }
    // The deletion is set on the handle just checked, so it removes that file and never whatever
    // the name holds later. The entry goes once every handle open on the file is closed.
    FILE_DISPOSITION_INFO disposition{};
    disposition.DeleteFile = TRUE;
    if (!SetFileInformationByHandle(handle.get(), FileDispositionInfo, &disposition,
                                    sizeof disposition)) {
        error = WindowsErrorText(GetLastError());
        return false;
    }
    return true;
}

void RetentionFolder::Sync() const {
    // Windows has no flush of a folder's entries.
}

}  // namespace krv
