// What only the platform's Windows files share: <windows.h> with the little of it they
// need, text between the program's UTF-8 and Windows' UTF-16, the system's error texts,
// and the owner of a kernel handle.
#pragma once

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <string>
#include <utility>

namespace krv {

// UTF-8 to UTF-16 and back; bytes that are not UTF-8 become U+FFFD.
std::wstring Wide(const std::string& text);
std::string Utf8(const std::wstring& text);
std::string Utf8(const wchar_t* text);

// The system's text for an error code (GetLastError), in UTF-8, without its line end.
std::string WindowsErrorText(DWORD error);

// The nearest C library error number of a Windows error code, for the callers that
// speak in errno values (ENOENT, EACCES, ENOEXEC...).
int ErrnoOfWindowsError(DWORD error);

// Whether the process runs as a service of the service manager (ServiceHost-win32.cpp
// marks it so): a service outlives a user's log-off.
void MarkProcessAsService();
bool ProcessIsService();

// A path with "/" as "\" (the program's paths may have either).
std::wstring NativePath(const std::string& path);

// Owner of a kernel handle (files, processes, jobs, events): closed when it goes.
class UniqueHandle {
public:
    UniqueHandle() = default;
    explicit UniqueHandle(HANDLE handle) : handle_(handle) {}
    ~UniqueHandle() { reset(); }
    UniqueHandle(UniqueHandle&& other) noexcept
        : handle_(std::exchange(other.handle_, INVALID_HANDLE_VALUE)) {}
    UniqueHandle& operator=(UniqueHandle&& other) noexcept {
        if (this != &other) {
            reset(std::exchange(other.handle_, INVALID_HANDLE_VALUE));
        }
        return *this;
    }
    UniqueHandle(const UniqueHandle&) = delete;
    UniqueHandle& operator=(const UniqueHandle&) = delete;

    HANDLE get() const { return handle_; }
    bool valid() const { return handle_ != INVALID_HANDLE_VALUE && handle_ != nullptr; }
    HANDLE release() { return std::exchange(handle_, INVALID_HANDLE_VALUE); }
    void reset(HANDLE handle = INVALID_HANDLE_VALUE) {
        if (valid()) {
            CloseHandle(handle_);
        }
        handle_ = handle;
    }

private:
    HANDLE handle_ = INVALID_HANDLE_VALUE;
};

// The kernel handle under a file number of the platform (UniqueFd); INVALID_HANDLE_VALUE
// for none.
HANDLE HandleOfDescriptor(int fd);
// A file number that owns the handle from now on; -1 (and the handle closed) on failure.
int DescriptorOfHandle(HANDLE handle, int flags);

}  // namespace krv
