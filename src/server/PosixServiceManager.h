// The service manager on Linux: the init system's control of services put behind the
// ServiceManager interface. Handles, rights and refusals behave as the Windows service
// manager's do; a start or a stop runs the init system's command in the background and
// returns at once, and while that command runs the service is reported as start- or
// stop-pending, so the waits of ControlServicios are real waits. POSIX only.
#pragma once

#include <map>
#include <memory>
#include <mutex>

#include "server/InitSystem.h"
#include "server/ServiceManager.h"

namespace krv {

class PosixServiceManager final : public ServiceManager {
public:
    explicit PosixServiceManager(std::unique_ptr<InitSystem> initSystem);

    ServiceHandle openManager(const std::string& machine,
                              const std::optional<std::string>& database,
                              std::uint32_t access) override;
    ServiceHandle openService(ServiceHandle manager, const std::string& name,
                              std::uint32_t access) override;
    bool queryStatus(ServiceHandle service, ServiceStatus& status) override;
    bool start(ServiceHandle service) override;
    bool controlStop(ServiceHandle service, ServiceStatus& status) override;
    bool enumActiveDependents(ServiceHandle service, std::vector<std::string>& names) override;
    bool closeHandle(ServiceHandle handle) override;
    std::uint32_t tickCount() override;
    void sleep(std::uint32_t milliseconds) override;

    // The pause asked for between polls of a pending service.
    static constexpr std::uint32_t kPendingWaitHint = 200;

    // A name that can only mean a service: letters, digits and "._-@:+\", not starting with
    // "." or "-", without "..", at most 255 characters. Nothing that reaches a path or an
    // option of a command.
    static bool IsPlainServiceName(const std::string& name);
    // The local machine: empty, or "\\" (optional) followed by localhost, 127.0.0.1, ::1
    // or this host's name.
    static bool IsLocalMachine(const std::string& machine);

private:
    struct OpenHandle {
        bool isManager = false;
        std::string service;
        std::uint32_t access = 0;
    };
    // The open service handle with all the rights asked for, or nothing.
    std::optional<OpenHandle> serviceWithRights(ServiceHandle handle, std::uint32_t rights);
    // The status as reported now: pending while a command of ours runs, otherwise the
    // init system's answer.
    std::optional<ServiceStatus> currentStatus(const std::string& service);
    std::string commandKey(const std::string& service) const;

    std::unique_ptr<InitSystem> init_;
    std::mutex mutex_;
    std::map<ServiceHandle, OpenHandle> handles_;
    ServiceHandle nextHandle_ = 1;
};

}  // namespace krv
