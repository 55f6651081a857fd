/*
 * Reads a volume's serial number, free and total bytes, and a file's size and last-write time
 * through the Win32 API, turning the file time into whole seconds since the Unix epoch. Folders
 * and devices give no file size or stamp.
 */
#include "platform/VolumeSpace.h"
#include "platform/Windows-win32.h"

namespace krv {

std::optional<VolumeSpace> VolumeOf(const std::string& path, std::string& error) {
    const std::wstring name = NativePath(path);
    // The volume is told apart by its serial number, read from its root folder.
    std::wstring root(MAX_PATH + 1, L'\0');
    if (!GetVolumePathNameW(name.c_str(), root.data(), static_cast<DWORD>(root.size()))) {
        error = WindowsErrorText(GetLastError());
        return std::nullopt;
    }
    // Trims the unused null characters of the fixed buffer after the name the call wrote.
    root.resize(wcslen(root.c_str()));
    DWORD serial = 0;
    ULARGE_INTEGER available{};
    ULARGE_INTEGER total{};
    // Checked first, so a path that does not exist fails and is not answered for by its volume
    // alone.
    if (GetFileAttributesW(name.c_str()) == INVALID_FILE_ATTRIBUTES ||
        !GetVolumeInformationW(root.c_str(), nullptr, 0, &serial, nullptr, nullptr, nullptr, 0) ||
        !GetDiskFreeSpaceExW(root.c_str(), &available, &total, nullptr)) {
        error = WindowsErrorText(GetLastError());
        return std::nullopt;
    }
    VolumeSpace space;
    space.device = serial;
    // GetDiskFreeSpaceExW's first result is what the calling account may use, which quotas can
    // make smaller than the volume's free space.
    space.freeBytes = available.QuadPart;
    space.totalBytes = total.QuadPart;
    return space;
}

std::optional<std::uint64_t> FileSizeOf(const std::string& path) {
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!GetFileAttributesExW(NativePath(path).c_str(), GetFileExInfoStandard, &data) ||
        (data.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) != 0) {
        return std::nullopt;
    }
    // The two 32-bit halves joined: high 1 and low 0 give 4294967296 bytes.
    return (static_cast<std::uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

std::optional<FileStamp> FileStampOf(const std::string& path) {
    WIN32_FILE_ATTRIBUTE_DATA data{};
    // A reparse point (a link) is not followed: it is not a regular file.
    if (!GetFileAttributesExW(NativePath(path).c_str(), GetFileExInfoStandard, &data) ||
        (data.dwFileAttributes &
         (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE | FILE_ATTRIBUTE_REPARSE_POINT)) != 0) {
        return std::nullopt;
    }
    // The file time counts 100-nanosecond steps from 1601-01-01.
    const std::uint64_t ticks =
        (static_cast<std::uint64_t>(data.ftLastWriteTime.dwHighDateTime) << 32) |
        data.ftLastWriteTime.dwLowDateTime;
    constexpr std::uint64_t kTicksPerSecond = 10000000;
    constexpr std::int64_t kSecondsFrom1601To1970 = 11644473600;
    // Division drops the fraction of a second; 116444736000000000 ticks give 11644473600 seconds,
    // which becomes 0.
    return FileStamp{(static_cast<std::uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow,
                     static_cast<std::int64_t>(ticks / kTicksPerSecond) - kSecondsFrom1601To1970};
}

}  // namespace krv
