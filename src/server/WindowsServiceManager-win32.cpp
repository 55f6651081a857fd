// The service manager on Windows: the Service Control Manager's functions of advapi32 and
// the tick counter and pause of kernel32, passed through with nothing added. Handles are
// the service manager's own SC_HANDLE values.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#include <winsvc.h>

#include <vector>

#include "server/ServiceManager.h"

namespace krv {

namespace {

SC_HANDLE native(ServiceHandle handle) {
    return reinterpret_cast<SC_HANDLE>(handle);
}

ServiceHandle portable(SC_HANDLE handle) {
    return reinterpret_cast<ServiceHandle>(handle);
}

ServiceStatus portable(const SERVICE_STATUS& status) {
    return ServiceStatus{status.dwCurrentState, status.dwCheckPoint, status.dwWaitHint};
}

class WindowsServiceManager final : public ServiceManager {
public:
    ServiceHandle openManager(const std::string& machine,
                              const std::optional<std::string>& database,
                              std::uint32_t access) override {
        return portable(
            OpenSCManagerA(machine.c_str(), database ? database->c_str() : nullptr, access));
    }

    ServiceHandle openService(ServiceHandle manager, const std::string& name,
                              std::uint32_t access) override {
        return portable(OpenServiceA(native(manager), name.c_str(), access));
    }

    bool queryStatus(ServiceHandle service, ServiceStatus& status) override {
        SERVICE_STATUS current{};
        if (!QueryServiceStatus(native(service), &current)) {
            return false;
        }
        status = portable(current);
        return true;
    }

    bool start(ServiceHandle service) override {
        return StartServiceA(native(service), 0, nullptr) != FALSE;
    }

    bool controlStop(ServiceHandle service, ServiceStatus& status) override {
        SERVICE_STATUS record{};
        record.dwCurrentState = status.currentState;
        record.dwCheckPoint = status.checkPoint;
        record.dwWaitHint = status.waitHint;
        const bool accepted =
            ControlService(native(service), SERVICE_CONTROL_STOP, &record) != FALSE;
        // The record holds the latest status when the control was taken, and with these
        // refusals; after any other failure its content is not defined.
        const DWORD error = accepted ? ERROR_SUCCESS : GetLastError();
        if (accepted || error == ERROR_SERVICE_NOT_ACTIVE ||
            error == ERROR_SERVICE_CANNOT_ACCEPT_CTRL || error == ERROR_INVALID_SERVICE_CONTROL) {
            status = portable(record);
        }
        return accepted;
    }

    bool enumActiveDependents(ServiceHandle service, std::vector<std::string>& names) override {
        // A first call without a buffer gives the size needed (it fails with
        // ERROR_MORE_DATA when there are dependents); the second fills a zeroed buffer of
        // that size.
        DWORD needed = 0;
        DWORD count = 0;
        EnumDependentServicesA(native(service), SERVICE_ACTIVE, nullptr, 0, &needed, &count);
        // Whole records, so that the buffer is aligned for them.
        std::vector<ENUM_SERVICE_STATUSA> records((needed + sizeof(ENUM_SERVICE_STATUSA) - 1) /
                                                  sizeof(ENUM_SERVICE_STATUSA));
        count = 0;
        if (!EnumDependentServicesA(native(service), SERVICE_ACTIVE,
                                    records.empty() ? nullptr : records.data(), needed, &needed,
                                    &count)) {
            return false;
        }
        names.clear();
        for (DWORD i = 0; i < count && i < records.size(); ++i) {
            names.emplace_back(records[i].lpServiceName != nullptr ? records[i].lpServiceName : "");
        }
        return true;
    }

    bool closeHandle(ServiceHandle handle) override {
        return CloseServiceHandle(native(handle)) != FALSE;
    }

    std::uint32_t tickCount() override { return GetTickCount(); }

    void sleep(std::uint32_t milliseconds) override { Sleep(milliseconds); }
};

}  // namespace

std::unique_ptr<ServiceManager> MakeSystemServiceManager() {
    return std::make_unique<WindowsServiceManager>();
}

const char* DefaultServiceName() {
    return "FirebirdGuardianDefaultInstance";
}

void WaitForStrayServiceCommands(const std::string&, std::chrono::milliseconds) {}

}  // namespace krv
