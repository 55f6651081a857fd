// The program's entry in the Service Control Manager (advapi32's CreateServiceW,
// ChangeServiceConfigW, ChangeServiceConfig2W, ControlService, DeleteService) and the
// installation folder's access list (SetNamedSecurityInfoW), for the setup program.
#include <aclapi.h>
#include <sddl.h>
#include <winsvc.h>

#include <memory>
#include <type_traits>
#include <vector>

#include "platform/FileSystem.h"
#include "platform/ServiceRegistration.h"
#include "platform/Windows-win32.h"

namespace krv {

namespace {

struct CloseService {
    void operator()(SC_HANDLE handle) const { CloseServiceHandle(handle); }
};
using ServiceHandle = std::unique_ptr<std::remove_pointer_t<SC_HANDLE>, CloseService>;

struct LocalMemory {
    void operator()(void* memory) const { LocalFree(memory); }
};

// No dependencies: an empty list of names ends with two NULs. The service must not
// depend on the database service, which it stops and starts itself.
constexpr wchar_t kNoDependencies[] = L"\0";

RegistrationResult failed(const std::string& what, DWORD error) {
    return {what + ": " + WindowsErrorText(error), ""};
}

// The folder's access list: protected (nothing of its parent's), SYSTEM and the
// Administrators full control, Users read and run (FILE_GENERIC_READ |
// FILE_GENERIC_EXECUTE), each for the folder and inherited by its files and subfolders;
// owned by the Administrators.
constexpr wchar_t kInstallationFolderSddl[] =
    L"O:BAD:PAI(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;0x1200a9;;;BU)";

// The service's registry key, where its Environment value may hold the SYSDBA password:
// protected, SYSTEM and the Administrators full control, read by nobody else (Windows
// lets Users read a service's key by default). The service manager reads it as SYSTEM.
constexpr wchar_t kServiceKeySddl[] = L"D:PAI(A;CI;KA;;;SY)(A;CI;KA;;;BA)";

// Sets the access list `sddl` names on the object, protected from its parent's.
DWORD SetProtectedList(std::wstring object, SE_OBJECT_TYPE type, const wchar_t* sddl,
                       bool withOwner) {
    PSECURITY_DESCRIPTOR made = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl, SDDL_REVISION_1, &made,
                                                              nullptr)) {
        return GetLastError();
    }
    const std::unique_ptr<void, LocalMemory> held(made);
    PSID owner = nullptr;
    BOOL ownerDefaulted = FALSE;
    PACL dacl = nullptr;
    BOOL present = FALSE;
    BOOL daclDefaulted = FALSE;
    if (!GetSecurityDescriptorOwner(made, &owner, &ownerDefaulted) ||
        !GetSecurityDescriptorDacl(made, &present, &dacl, &daclDefaulted)) {
        return GetLastError();
    }
    SECURITY_INFORMATION what = DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION;
    if (withOwner) {
        what |= OWNER_SECURITY_INFORMATION;
    }
    return SetNamedSecurityInfoW(object.data(), type, what, withOwner ? owner : nullptr, nullptr,
                                 dacl, nullptr);
}

}  // namespace

std::string ThisProgramPath() {
    std::vector<wchar_t> buffer(MAX_PATH);
    for (;;) {
        const DWORD length =
            GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (length == 0) {
            return "";
        }
        if (length < buffer.size()) {
            return Utf8(std::wstring(buffer.data(), length));
        }
        buffer.resize(buffer.size() * 2);
    }
}

RegistrationResult RegisterService(const ServiceEntry& entry) {
    const ServiceHandle manager(
        OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT | SC_MANAGER_CREATE_SERVICE));
    if (!manager) {
        return failed("the service manager", GetLastError());
    }
    const std::wstring name = Wide(entry.name);
    const std::wstring display = Wide(entry.displayName);
    std::wstring command = L"\"" + NativePath(entry.program) + L"\"";
    if (!entry.arguments.empty()) {
        command += L" " + Wide(entry.arguments);
    }
    std::string done = "service " + entry.name + " registered";
    // With no account named, CreateServiceW makes it LocalSystem.
    ServiceHandle service(CreateServiceW(
        manager.get(), name.c_str(), display.c_str(), SERVICE_CHANGE_CONFIG | SERVICE_QUERY_CONFIG,
        SERVICE_WIN32_OWN_PROCESS, SERVICE_DEMAND_START, SERVICE_ERROR_NORMAL, command.c_str(),
        nullptr, nullptr, kNoDependencies, nullptr, nullptr));
    if (!service) {
        const DWORD error = GetLastError();
        if (error != ERROR_SERVICE_EXISTS) {
            return failed("service " + entry.name + " not registered", error);
        }
        service.reset(OpenServiceW(manager.get(), name.c_str(),
                                   SERVICE_CHANGE_CONFIG | SERVICE_QUERY_CONFIG));
        if (!service) {
            return failed("service " + entry.name + " not opened", GetLastError());
        }
        if (!ChangeServiceConfigW(service.get(), SERVICE_WIN32_OWN_PROCESS, SERVICE_NO_CHANGE,
                                  SERVICE_ERROR_NORMAL, command.c_str(), nullptr, nullptr,
                                  kNoDependencies, L"LocalSystem", L"", display.c_str())) {
            return failed("service " + entry.name + " not updated", GetLastError());
        }
        done = "service " + entry.name + " updated (its start type kept)";
    }
    std::wstring description = Wide(entry.description);
    SERVICE_DESCRIPTIONW text{description.data()};
    if (!ChangeServiceConfig2W(service.get(), SERVICE_CONFIG_DESCRIPTION, &text)) {
        return failed("service " + entry.name + ": description not set", GetLastError());
    }
    if (const DWORD error =
            SetProtectedList(L"MACHINE\\SYSTEM\\CurrentControlSet\\Services\\" + name,
                             SE_REGISTRY_KEY, kServiceKeySddl, false);
        error != ERROR_SUCCESS) {
        return failed("service " + entry.name + ": its key's access list not set", error);
    }
    return {"", done + ", its key readable only by SYSTEM and the Administrators"};
}

RegistrationResult UnregisterService(const std::string& name, int stopSeconds) {
    const ServiceHandle manager(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT));
    if (!manager) {
        return failed("the service manager", GetLastError());
    }
    const ServiceHandle service(OpenServiceW(manager.get(), Wide(name).c_str(),
                                             SERVICE_STOP | SERVICE_QUERY_STATUS | DELETE));
    if (!service) {
        const DWORD error = GetLastError();
        if (error == ERROR_SERVICE_DOES_NOT_EXIST) {
            return {"", "service " + name + " is not registered"};
        }
        return failed("service " + name + " not opened", error);
    }
    SERVICE_STATUS status{};
    if (!QueryServiceStatus(service.get(), &status)) {
        return failed("service " + name + ": status not read", GetLastError());
    }
    if (status.dwCurrentState != SERVICE_STOPPED) {
        // A stop finishes the company in progress first; the files are not removed under
        // a running program, so the entry stays until it has stopped.
        if (!ControlService(service.get(), SERVICE_CONTROL_STOP, &status)) {
            const DWORD error = GetLastError();
            if (error != ERROR_SERVICE_NOT_ACTIVE && error != ERROR_SERVICE_CANNOT_ACCEPT_CTRL) {
                return failed("service " + name + " not stopped", error);
            }
        }
        const ULONGLONG limit = GetTickCount64() + static_cast<ULONGLONG>(stopSeconds) * 1000;
        while (status.dwCurrentState != SERVICE_STOPPED) {
            if (GetTickCount64() >= limit) {
                return {"service " + name + " still running after " + std::to_string(stopSeconds) +
                            " s: not removed",
                        ""};
            }
            Sleep(250);
            if (!QueryServiceStatus(service.get(), &status)) {
                return failed("service " + name + ": status not read", GetLastError());
            }
        }
    }
    if (!DeleteService(service.get())) {
        const DWORD error = GetLastError();
        if (error != ERROR_SERVICE_MARKED_FOR_DELETE) {
            return failed("service " + name + " not removed", error);
        }
    }
    return {"", "service " + name + " removed"};
}

RegistrationResult ProtectInstallationFolder(const std::string& folder) {
    if (const DWORD error =
            SetProtectedList(NativePath(folder), SE_FILE_OBJECT, kInstallationFolderSddl, true);
        error != ERROR_SUCCESS) {
        return failed(folder + ": access list not set", error);
    }
    // The program's own check of the folder, as a run makes it.
    if (const std::string why = UntrustedFolderReason(folder, folder); !why.empty()) {
        return {why, ""};
    }
    return {"", folder + ": only SYSTEM and the Administrators may change it"};
}

}  // namespace krv
