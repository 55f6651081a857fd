// The Firebird client library on Windows: fbclient.dll, taken from the folder of the
// Firebird installation that the registry names (the default instance of the server),
// else from beside the program, else by the system's search of libraries.
#include "platform/FirebirdPlatform.h"
#include "platform/Windows-win32.h"

namespace krv {

namespace {

constexpr const wchar_t* kInstancesKey = L"SOFTWARE\\Firebird Project\\Firebird Server\\Instances";
constexpr const wchar_t* kDefaultInstance = L"DefaultInstance";
constexpr const char* kClientLibrary = "fbclient.dll";

std::string withSlash(std::string folder) {
    if (!folder.empty() && folder.back() != '\\' && folder.back() != '/') {
        folder += '\\';
    }
    return folder;
}

std::string installationFolder() {
    wchar_t value[MAX_PATH + 1] = {};
    DWORD size = sizeof value - sizeof(wchar_t);
    if (RegGetValueW(HKEY_LOCAL_MACHINE, kInstancesKey, kDefaultInstance, RRF_RT_REG_SZ, nullptr,
                     value, &size) != ERROR_SUCCESS) {
        return {};
    }
    return Utf8(value);
}

std::string programFolder() {
    std::wstring path(32768, L'\0');
    const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (length == 0 || length >= path.size()) {
        return {};
    }
    path.resize(length);
    const std::size_t slash = path.find_last_of(L"\\/");
    return slash == std::wstring::npos ? std::string() : Utf8(path.substr(0, slash + 1));
}

}  // namespace

std::vector<std::string> ClientLibraryNames() {
    std::vector<std::string> names;
    if (const std::string folder = installationFolder(); !folder.empty()) {
        names.push_back(withSlash(folder) + kClientLibrary);
    }
    if (const std::string folder = programFolder(); !folder.empty()) {
        names.push_back(folder + kClientLibrary);
    }
    names.push_back(kClientLibrary);
    return names;
}

void* OpenClientLibrary(const std::string& name) {
    // A full path loads that file and looks for the DLLs it needs beside it first; a bare
    // name goes through the system's search.
    const std::wstring wide = NativePath(name);
    const bool full = wide.find(L'\\') != std::wstring::npos;
    HMODULE library =
        LoadLibraryExW(wide.c_str(), nullptr, full ? LOAD_WITH_ALTERED_SEARCH_PATH : 0);
    if (library != nullptr) {
        // Never unloaded, as on POSIX: the client's own threads keep running its code.
        HMODULE pinned = nullptr;
        GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_PIN, wide.c_str(), &pinned);
    }
    return library;
}

void CloseClientLibrary(void* library) {
    if (library != nullptr) {
        FreeLibrary(static_cast<HMODULE>(library));
    }
}

void* FindClientFunction(void* library, const char* name) {
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(library), name));
}

std::string LocalServerPrefix() {
    // As on POSIX: the server of this machine over the loopback network, never an engine
    // inside this process.
    return "localhost:";
}

}  // namespace krv
