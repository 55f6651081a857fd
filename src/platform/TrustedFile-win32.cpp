// Files opened without following a reparse point (a symbolic link or junction at the
// name), and trust read from a file's owner and access list. The rule, the Windows form
// of the POSIX one (owned by root or the running user, no write for group or others):
//   - the owner is SYSTEM, the Administrators group or the account running the program;
//   - no allowing entry of the access list (entries that apply to this object, not
//     inherit-only ones) gives Everyone, Authenticated Users or Users a right to change
//     it: for a file, writing or appending data, attributes, deletion, its access list
//     or owner (or GENERIC_WRITE/GENERIC_ALL); for a folder, making files in it,
//     deleting its entries, its access list or owner. Making subfolders (what those
//     groups may do at the root of a drive) is allowed, as /tmp's sticky bit is on
//     POSIX: no one can rename or remove what is not theirs;
//   - no access list at all lets everyone write, and is refused.
#include <aclapi.h>
#include <fcntl.h>
#include <sddl.h>

#include <memory>
#include <vector>

#include "platform/FileSystem.h"
#include "platform/TrustedFile-win32.h"
#include "platform/TrustedFile.h"
#include "platform/Windows-win32.h"

namespace krv {

namespace {

struct LocalMemory {
    void operator()(void* memory) const { LocalFree(memory); }
};

bool sidIs(PSID sid, WELL_KNOWN_SID_TYPE type) {
    BYTE buffer[SECURITY_MAX_SID_SIZE];
    DWORD size = sizeof buffer;
    return CreateWellKnownSid(type, nullptr, buffer, &size) && EqualSid(sid, buffer);
}

bool isRunningUser(PSID sid) {
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) {
        return false;
    }
    UniqueHandle owned(token);
    DWORD size = 0;
    GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    std::vector<BYTE> buffer(size);
    if (size == 0 || !GetTokenInformation(token, TokenUser, buffer.data(), size, &size)) {
        return false;
    }
    return EqualSid(sid, reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid) != FALSE;
}

bool isOthers(PSID sid) {
    return sidIs(sid, WinWorldSid) || sidIs(sid, WinAuthenticatedUserSid) ||
           sidIs(sid, WinBuiltinUsersSid);
}

}  // namespace

FileTrust TrustOfAccess(PSID owner, PACL dacl, bool folder) {
    if (owner == nullptr || !(sidIs(owner, WinLocalSystemSid) ||
                              sidIs(owner, WinBuiltinAdministratorsSid) || isRunningUser(owner))) {
        return FileTrust::ForeignOwner;
    }
    if (dacl == nullptr) {
        return FileTrust::WritableByOthers;
    }
    const DWORD changes =
        folder ? (FILE_ADD_FILE | FILE_DELETE_CHILD | WRITE_DAC | WRITE_OWNER | GENERIC_WRITE |
                  GENERIC_ALL)
               : (FILE_WRITE_DATA | FILE_APPEND_DATA | FILE_WRITE_ATTRIBUTES | FILE_WRITE_EA |
                  DELETE | WRITE_DAC | WRITE_OWNER | GENERIC_WRITE | GENERIC_ALL);
    for (DWORD i = 0; i < dacl->AceCount; ++i) {
        void* ace = nullptr;
        if (!GetAce(dacl, i, &ace)) {
            continue;
        }
        const auto* header = static_cast<ACE_HEADER*>(ace);
        if (header->AceType != ACCESS_ALLOWED_ACE_TYPE || (header->AceFlags & INHERIT_ONLY_ACE)) {
            continue;
        }
        const auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(ace);
        PSID sid = const_cast<DWORD*>(&allowed->SidStart);
        if ((allowed->Mask & changes) != 0 && isOthers(sid)) {
            return FileTrust::WritableByOthers;
        }
    }
    return FileTrust::Trusted;
}

namespace {

// The trust of an open file or folder; `error` set when its security cannot be read.
FileTrust trustOf(HANDLE handle, bool folder, DWORD& error) {
    PSID owner = nullptr;
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    error = GetSecurityInfo(handle, SE_FILE_OBJECT,
                            OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, &owner, nullptr,
                            &dacl, nullptr, &descriptor);
    if (error != ERROR_SUCCESS) {
        return FileTrust::ForeignOwner;
    }
    const std::unique_ptr<void, LocalMemory> held(descriptor);
    return TrustOfAccess(owner, dacl, folder);
}

std::string reasonOf(HANDLE handle, bool folder, const std::string& path) {
    DWORD error = ERROR_SUCCESS;
    switch (trustOf(handle, folder, error)) {
        case FileTrust::ForeignOwner:
            if (error != ERROR_SUCCESS) {
                return path + ": " + WindowsErrorText(error);
            }
            return path + ": " + TrustText::kForeignOwner + path;
        case FileTrust::WritableByOthers:
            return path + ": " + TrustText::kWritableByOthers + path;
        case FileTrust::Trusted:
            break;
    }
    return "";
}

bool isFolder(HANDLE handle) {
    BY_HANDLE_FILE_INFORMATION info{};
    return GetFileInformationByHandle(handle, &info) &&
           (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// Opens a file or folder to read its security, never following a reparse point.
UniqueHandle openForSecurity(const std::wstring& path) {
    return UniqueHandle(
        CreateFileW(path.c_str(), READ_CONTROL | FILE_READ_ATTRIBUTES,
                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                    FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
}

}  // namespace

UniqueFd OpenNoFollow(const std::string& path, OpenMode how, FileReaders /*readers*/) {
    // A file made takes the access list its folder hands down.
    DWORD access = GENERIC_READ;
    DWORD disposition = OPEN_EXISTING;
    int flags = _O_RDONLY;
    switch (how) {
        case OpenMode::Read:
            break;
        case OpenMode::ReadWriteCreate:
            access = GENERIC_READ | GENERIC_WRITE;
            disposition = OPEN_ALWAYS;
            flags = _O_RDWR;
            break;
        case OpenMode::AppendCreate:
            // Appending only: each write goes to the end, whoever else writes.
            access = FILE_APPEND_DATA | FILE_READ_DATA | SYNCHRONIZE | READ_CONTROL |
                     FILE_READ_ATTRIBUTES;  // reading too: LockFileEx wants it
            disposition = OPEN_ALWAYS;
            flags = _O_WRONLY | _O_APPEND;
            break;
    }
    const std::wstring name = NativePath(path);
    const DWORD attributes = GetFileAttributesW(name.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES) {
        if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) {
            throw RefusedFile(path + ": " + TrustText::kIsLink);
        }
        if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
            throw RefusedFile(path + ": " + TrustText::kNotRegular);
        }
    }
    UniqueHandle handle(CreateFileW(
        name.c_str(), access | READ_CONTROL, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
        nullptr, disposition, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!handle.valid()) {
        const DWORD error = GetLastError();
        if (error == ERROR_ACCESS_DENIED &&
            (GetFileAttributesW(name.c_str()) & FILE_ATTRIBUTE_DIRECTORY) ==
                FILE_ATTRIBUTE_DIRECTORY) {
            throw RefusedFile(path + ": " + TrustText::kNotRegular);
        }
        throw IoError(path + ": " + WindowsErrorText(error));
    }
    // A device (NUL, CON, a pipe) is not a file on a disk.
    if (GetFileType(handle.get()) != FILE_TYPE_DISK) {
        throw RefusedFile(path + ": " + TrustText::kNotRegular);
    }
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(handle.get(), &info)) {
        throw IoError(path + ": " + WindowsErrorText(GetLastError()));
    }
    if (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) {
        throw RefusedFile(path + ": " + TrustText::kIsLink);
    }
    if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
        throw RefusedFile(path + ": " + TrustText::kNotRegular);
    }
    const int fd = DescriptorOfHandle(handle.release(), flags);
    if (fd < 0) {
        throw IoError(path + ": cannot take the file's handle");
    }
    return UniqueFd(fd);
}

std::string UntrustedReason(int fd, const std::string& path) {
    const HANDLE handle = HandleOfDescriptor(fd);
    if (handle == INVALID_HANDLE_VALUE) {
        return path + ": " + WindowsErrorText(ERROR_INVALID_HANDLE);
    }
    return reasonOf(handle, isFolder(handle), path);
}

std::string UntrustedReason(const std::string& path) {
    const std::wstring name = NativePath(path);
    const DWORD attributes = GetFileAttributesW(name.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        const DWORD error = GetLastError();
        return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND
                   ? std::string()
                   : path + ": " + WindowsErrorText(error);
    }
    if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) {
        return path + ": " + TrustText::kIsLink;
    }
    const UniqueHandle handle = openForSecurity(name);
    if (!handle.valid()) {
        return path + ": " + WindowsErrorText(GetLastError());
    }
    return reasonOf(handle.get(), (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0, path);
}

std::string UntrustedFolderOnPath(const std::string& path) {
    // The path as the system reaches it, every link and junction on the way followed;
    // then each folder of it from the drive's root down to the file's own.
    const std::wstring name = NativePath(path);
    UniqueHandle file(CreateFileW(name.c_str(), FILE_READ_ATTRIBUTES,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!file.valid()) {
        return path + ": " + WindowsErrorText(GetLastError());
    }
    std::wstring final(32768, L'\0');
    const DWORD length =
        GetFinalPathNameByHandleW(file.get(), final.data(), static_cast<DWORD>(final.size()), 0);
    if (length == 0 || length >= final.size()) {
        return path + ": " + WindowsErrorText(GetLastError());
    }
    final.resize(length);
    // "\\?\C:\folder\file": the folders begin after the drive's "C:\".
    std::size_t start = final.rfind(L"\\\\?\\", 0) == 0 ? 4 : 0;
    std::size_t slash = final.find(L'\\', start);
    while (slash != std::wstring::npos) {
        const std::wstring folder = final.substr(0, slash + 1);
        const UniqueHandle handle = openForSecurity(folder);
        if (!handle.valid()) {
            return Utf8(folder) + ": " + WindowsErrorText(GetLastError());
        }
        if (std::string why = reasonOf(handle.get(), true, Utf8(folder.substr(start)));
            !why.empty()) {
            return why;
        }
        slash = final.find(L'\\', slash + 1);
    }
    return "";
}

}  // namespace krv
