/*
 * Converts text between the program's UTF-8 and Windows' UTF-16, turns Windows error codes into
 * readable text or the nearest errno value, rewrites paths with backslashes, and moves between C
 * runtime file numbers and kernel handles. Wide and Utf8 each call the system converter twice:
 * first to learn the length, then to fill a string of exactly that length. A process-wide atomic
 * flag records whether the process runs as a service; MarkProcessAsService sets it and
 * ProcessIsService reads it from any thread.
 */
#include "platform/Windows-win32.h"

#include <atomic>

#include <fcntl.h>
#include <io.h>

#include <cerrno>

#include "platform/UniqueFd.h"

namespace krv {

std::wstring Wide(const std::string& text) {
    if (text.empty()) {
        return {};
    }
    const int size = static_cast<int>(text.size());
    // With no output buffer the call returns the count of UTF-16 units needed, and because the
    // explicit size leaves out the terminator, the string holds only the text: the two bytes of
    // "é" give a length of 1.
    const int length = MultiByteToWideChar(CP_UTF8, 0, text.data(), size, nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), size, wide.data(), length);
    return wide;
}

std::string Utf8(const std::wstring& text) {
    if (text.empty()) {
        return {};
    }
    const int size = static_cast<int>(text.size());
    // Same two-pass pattern in the other direction; the length is in UTF-8 bytes, so L"é" gives 2.
    const int length =
        WideCharToMultiByte(CP_UTF8, 0, text.data(), size, nullptr, 0, nullptr, nullptr);
    std::string narrow(static_cast<std::size_t>(length), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), size, narrow.data(), length, nullptr, nullptr);
    return narrow;
}

std::string Utf8(const wchar_t* text) {
    // A null pointer yields an empty string instead of building a wstring from null.
    return text == nullptr ? std::string() : Utf8(std::wstring(text));
}

std::string WindowsErrorText(DWORD error) {
    wchar_t* buffer = nullptr;
    // With FORMAT_MESSAGE_ALLOCATE_BUFFER the system allocates the text and stores its address
    // into `buffer`, hence the cast of its address; language 0 lets the system choose.
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, error, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    std::string text;
    if (length > 0 && buffer != nullptr) {
        text = Utf8(std::wstring(buffer, length));
    }
    // The system's buffer is freed after its text has been copied into `text`.
    LocalFree(buffer);
    // Trailing dots, spaces and line ends are stripped, so a message ending in ".\r\n" loses all
    // three.
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ' ||
                             text.back() == '.')) {
        text.pop_back();
    }
    // When the system has no text, the number is given instead, e.g. "error 1234".
    return text.empty() ? "error " + std::to_string(error) : text;
}

// Several Windows codes collapse onto one errno value; any code not listed becomes EIO.
int ErrnoOfWindowsError(DWORD error) {
    switch (error) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
        case ERROR_INVALID_DRIVE:
        case ERROR_BAD_NETPATH:
            return ENOENT;
        case ERROR_ACCESS_DENIED:
        case ERROR_SHARING_VIOLATION:
        case ERROR_LOCK_VIOLATION:
            return EACCES;
        case ERROR_FILE_EXISTS:
        case ERROR_ALREADY_EXISTS:
            return EEXIST;
        case ERROR_BAD_EXE_FORMAT:
        case ERROR_EXE_MACHINE_TYPE_MISMATCH:
            return ENOEXEC;
        case ERROR_DISK_FULL:
        case ERROR_HANDLE_DISK_FULL:
            return ENOSPC;
        case ERROR_NOT_ENOUGH_MEMORY:
        case ERROR_OUTOFMEMORY:
            return ENOMEM;
        case ERROR_DIRECTORY:
            return ENOTDIR;
        default:
            return EIO;
    }
}

std::wstring NativePath(const std::string& path) {
    std::wstring wide = Wide(path);
    for (wchar_t& c : wide) {
        if (c == L'/') {
            c = L'\\';
        }
    }
    return wide;
}

HANDLE HandleOfDescriptor(int fd) {
    // Negative numbers give INVALID_HANDLE_VALUE without asking the runtime.
    return fd < 0 ? INVALID_HANDLE_VALUE : reinterpret_cast<HANDLE>(_get_osfhandle(fd));
}

int DescriptorOfHandle(HANDLE handle, int flags) {
    // _O_BINARY is always added so the runtime does no newline translation. On success the
    // descriptor owns the handle; on failure the handle is closed here, so the caller owns neither
    // in either case.
    const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), flags | _O_BINARY);
    if (fd < 0) {
        CloseHandle(handle);
    }
    return fd;
}

// Negative numbers, such as the -1 from DescriptorOfHandle, are ignored.
void CloseDescriptor(int fd) noexcept {
    if (fd >= 0) {
        _close(fd);
    }
}

namespace {
// Atomic so a mark made on one thread is seen by queries on another; it starts false.
std::atomic<bool> processIsService{false};
}  // namespace

void MarkProcessAsService() {
    processIsService = true;
}

bool ProcessIsService() {
    return processIsService;
}

}  // namespace krv
