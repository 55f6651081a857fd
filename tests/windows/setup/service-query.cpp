// Prints what the service manager holds for one service, for run.sh to compare:
//   service-query.exe NAME
//   service-query.exe NAME --start-auto    first makes it start automatically, as an
//                                          administrator may (wine's sc has no "config")
// One "key=value" line each: binary, type (own, shared, other), start (demand, auto,
// disabled, other), account, dependencies (names joined by ","; empty for none),
// description, key (the access list of the service's registry key, as SDDL); or the one
// line "absent" when no service has the name. Exit status 0, or 1
// when the service manager cannot be asked.
//   service-query.exe NAME --state         its state: "state=" stopped, start-pending,
//                                          stop-pending, running or other, then
//                                          "exit=" its Windows exit code and "specific="
//                                          its own
//   service-query.exe NAME --start         starts it
//   service-query.exe NAME --control CODE  sends it a control (1 is a stop)
// (wine's sc has no "control" either). (The folder's access list is not printed:
// wine keeps a file's access list as its POSIX mode, so it cannot show the entries set.)
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <aclapi.h>
#include <sddl.h>
#include <windows.h>
#include <winsvc.h>

#include <cstdio>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

namespace {

struct CloseService {
    void operator()(SC_HANDLE handle) const { CloseServiceHandle(handle); }
};
using ServiceHandle = std::unique_ptr<std::remove_pointer_t<SC_HANDLE>, CloseService>;

std::string utf8(const wchar_t* text) {
    if (text == nullptr || *text == L'\0') {
        return "";
    }
    const int size = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), size, nullptr, nullptr);
    out.resize(static_cast<std::size_t>(size) - 1);
    return out;
}

// A NUL-separated list ended by two NULs, as "a,b".
std::string names(const wchar_t* list) {
    std::string joined;
    for (const wchar_t* name = list; name != nullptr && *name != L'\0'; name += wcslen(name) + 1) {
        joined += (joined.empty() ? "" : ",") + utf8(name);
    }
    return joined;
}

const char* typeName(DWORD type) {
    switch (type & ~static_cast<DWORD>(SERVICE_INTERACTIVE_PROCESS)) {
        case SERVICE_WIN32_OWN_PROCESS:
            return "own";
        case SERVICE_WIN32_SHARE_PROCESS:
            return "shared";
        default:
            return "other";
    }
}

const char* startName(DWORD start) {
    switch (start) {
        case SERVICE_DEMAND_START:
            return "demand";
        case SERVICE_AUTO_START:
            return "auto";
        case SERVICE_DISABLED:
            return "disabled";
        default:
            return "other";
    }
}

}  // namespace

const char* stateName(DWORD state) {
    switch (state) {
        case SERVICE_STOPPED:
            return "stopped";
        case SERVICE_START_PENDING:
            return "start-pending";
        case SERVICE_STOP_PENDING:
            return "stop-pending";
        case SERVICE_RUNNING:
            return "running";
        default:
            return "other";
    }
}

// --state, --start, --control CODE; the exit status.
int act(const wchar_t* name, const std::wstring& action, const wchar_t* code) {
    const ServiceHandle manager(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT));
    const ServiceHandle service(manager
                                    ? OpenServiceW(manager.get(), name,
                                                   SERVICE_QUERY_STATUS | SERVICE_START |
                                                       SERVICE_STOP | SERVICE_USER_DEFINED_CONTROL)
                                    : nullptr);
    if (!service) {
        std::fprintf(stderr, "OpenServiceW: error %lu\n", GetLastError());
        return 1;
    }
    SERVICE_STATUS status{};
    if (action == L"--start") {
        if (!StartServiceW(service.get(), 0, nullptr)) {
            std::fprintf(stderr, "StartServiceW: error %lu\n", GetLastError());
            return 1;
        }
        return 0;
    }
    if (action == L"--control") {
        if (code == nullptr ||
            !ControlService(service.get(), static_cast<DWORD>(_wtoi(code)), &status)) {
            std::fprintf(stderr, "ControlService: error %lu\n", GetLastError());
            return 1;
        }
        return 0;
    }
    if (!QueryServiceStatus(service.get(), &status)) {
        std::fprintf(stderr, "QueryServiceStatus: error %lu\n", GetLastError());
        return 1;
    }
    std::printf("state=%s exit=%lu specific=%lu\n", stateName(status.dwCurrentState),
                status.dwWin32ExitCode, status.dwServiceSpecificExitCode);
    return 0;
}

int wmain(int argc, wchar_t** argv) {
    if (argc >= 3 && (std::wstring(argv[2]) == L"--state" || std::wstring(argv[2]) == L"--start" ||
                      std::wstring(argv[2]) == L"--control")) {
        return act(argv[1], argv[2], argc > 3 ? argv[3] : nullptr);
    }
    const bool startAuto = argc == 3 && std::wstring(argv[2]) == L"--start-auto";
    if (argc != 2 && !startAuto) {
        std::fputs("usage: service-query.exe NAME [--start-auto]\n", stderr);
        return 2;
    }
    const ServiceHandle manager(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT));
    if (!manager) {
        std::fprintf(stderr, "OpenSCManagerW: error %lu\n", GetLastError());
        return 1;
    }
    const ServiceHandle service(
        OpenServiceW(manager.get(), argv[1], SERVICE_QUERY_CONFIG | SERVICE_CHANGE_CONFIG));
    if (!service) {
        if (GetLastError() == ERROR_SERVICE_DOES_NOT_EXIST) {
            std::puts("absent");
            return 0;
        }
        std::fprintf(stderr, "OpenServiceW: error %lu\n", GetLastError());
        return 1;
    }
    if (startAuto && !ChangeServiceConfigW(service.get(), SERVICE_NO_CHANGE, SERVICE_AUTO_START,
                                           SERVICE_NO_CHANGE, nullptr, nullptr, nullptr, nullptr,
                                           nullptr, nullptr, nullptr)) {
        std::fprintf(stderr, "ChangeServiceConfigW: error %lu\n", GetLastError());
        return 1;
    }
    DWORD size = 0;
    QueryServiceConfigW(service.get(), nullptr, 0, &size);
    std::vector<BYTE> buffer(size);
    auto* config = reinterpret_cast<QUERY_SERVICE_CONFIGW*>(buffer.data());
    if (size == 0 || !QueryServiceConfigW(service.get(), config, size, &size)) {
        std::fprintf(stderr, "QueryServiceConfigW: error %lu\n", GetLastError());
        return 1;
    }
    std::printf("binary=%s\n", utf8(config->lpBinaryPathName).c_str());
    std::printf("type=%s\n", typeName(config->dwServiceType));
    std::printf("start=%s\n", startName(config->dwStartType));
    std::printf("account=%s\n", utf8(config->lpServiceStartName).c_str());
    std::printf("dependencies=%s\n", names(config->lpDependencies).c_str());

    size = 0;
    QueryServiceConfig2W(service.get(), SERVICE_CONFIG_DESCRIPTION, nullptr, 0, &size);
    std::vector<BYTE> text(size);
    auto* description = reinterpret_cast<SERVICE_DESCRIPTIONW*>(text.data());
    if (size == 0 || !QueryServiceConfig2W(service.get(), SERVICE_CONFIG_DESCRIPTION, text.data(),
                                           size, &size)) {
        std::fprintf(stderr, "QueryServiceConfig2W: error %lu\n", GetLastError());
        return 1;
    }
    std::printf("description=%s\n", utf8(description->lpDescription).c_str());

    // Who may read the service's key (its Environment value may hold a password): the
    // key's access list as SDDL, or "unreadable".
    const std::wstring key =
        std::wstring(L"MACHINE\\SYSTEM\\CurrentControlSet\\Services\\") + argv[1];
    PSECURITY_DESCRIPTOR held = nullptr;
    wchar_t* sddl = nullptr;
    if (GetNamedSecurityInfoW(key.c_str(), SE_REGISTRY_KEY, DACL_SECURITY_INFORMATION, nullptr,
                              nullptr, nullptr, nullptr, &held) == ERROR_SUCCESS &&
        ConvertSecurityDescriptorToStringSecurityDescriptorW(
            held, SDDL_REVISION_1, DACL_SECURITY_INFORMATION, &sddl, nullptr)) {
        std::printf("key=%s\n", utf8(sddl).c_str());
    } else {
        std::puts("key=unreadable");
    }
    LocalFree(sddl);
    LocalFree(held);
    return 0;
}
