// Stopping and starting a service through the ServiceManager: the rights asked for, the
// order of the calls, the waits paced by the service's own hints and the results.
#include "server/ControlServicios.h"

#include <vector>

namespace krv {

namespace {

// Rights asked of the service manager and of the service, per operation.
constexpr std::uint32_t kManagerStartRights = ServiceAccess::kManagerConnect;
constexpr std::uint32_t kManagerStopRights =
    ServiceAccess::kManagerConnect | ServiceAccess::kManagerLock;
constexpr std::uint32_t kServiceStartRights = ServiceAccess::kStart | ServiceAccess::kQueryStatus;
constexpr std::uint32_t kServiceStopRights =
    ServiceAccess::kStop | ServiceAccess::kQueryStatus | ServiceAccess::kEnumerateDependents;

// A handle of the service manager, closed when the owner goes.
class OwnedHandle {
public:
    OwnedHandle(ServiceManager& manager, ServiceHandle handle)
        : manager_(manager), handle_(handle) {}
    ~OwnedHandle() {
        if (handle_ != kNoHandle) {
            manager_.closeHandle(handle_);
        }
    }
    OwnedHandle(const OwnedHandle&) = delete;
    OwnedHandle& operator=(const OwnedHandle&) = delete;

    ServiceHandle get() const { return handle_; }
    explicit operator bool() const { return handle_ != kNoHandle; }

private:
    ServiceManager& manager_;
    ServiceHandle handle_;
};

}  // namespace

std::string ServiceNameOr(const std::string& configured) {
    return configured.empty() ? DefaultServiceName() : configured;
}

std::string TextoEstadoServicio(std::uint32_t state) {
    switch (state) {
        case ServiceState::kStopped:
            return ServiceText::kStopped;
        case ServiceState::kStartPending:
            return ServiceText::kStartPending;
        case ServiceState::kStopPending:
            return ServiceText::kStopPending;
        case ServiceState::kRunning:
            return ServiceText::kRunning;
        case ServiceState::kPausePending:
            return ServiceText::kPausePending;
        case ServiceState::kPaused:
            return ServiceText::kPaused;
        default:
            // No state, SERVICE_CONTINUE_PENDING and anything unknown.
            return ServiceText::kOpenError;
    }
}

void ControlServicios::awaitSettled(ServiceHandle service, Awaiting awaiting, ServiceStatus& last) {
    const std::uint32_t startTick = manager_.tickCount();
    for (;;) {
        ServiceStatus status;
        if (!manager_.queryStatus(service, status)) {
            return;
        }
        last = status;
        // The service's own hint, unbounded; a hint of 0 polls again at once.
        if (status.waitHint != 0) {
            manager_.sleep(status.waitHint);
        }
        // Unsigned arithmetic: the difference is right across the counter's wrap.
        const std::uint32_t elapsed = manager_.tickCount() - startTick;
        if (elapsed > waitLimitMs_) {
            return;
        }
        // The state read before the pause decides.
        const std::uint32_t state = status.currentState;
        if (awaiting == Awaiting::Start) {
            if (state == ServiceState::kStartPending) {
                continue;
            }
            if (state == ServiceState::kStopped || state == ServiceState::kStopPending ||
                state == ServiceState::kRunning) {
                return;
            }
        } else {
            if (state == ServiceState::kStopPending) {
                continue;
            }
            if (state == ServiceState::kStopped) {
                return;
            }
        }
        // Any other state: go on only while the service reports progress.
        if (status.checkPoint == 0) {
            return;
        }
    }
}

std::uint32_t ControlServicios::IniciarServicio(const std::string& machine,
                                                const std::string& service) {
    OwnedHandle scm(manager_,
                    manager_.openManager(machine, kActiveServicesDatabase, kManagerStartRights));
    if (!scm) {
        return ServiceState::kNone;
    }
    OwnedHandle svc(manager_, manager_.openService(scm.get(), service, kServiceStartRights));
    if (!svc) {
        return ServiceState::kNone;
    }
    ServiceStatus status;
    if (!manager_.queryStatus(svc.get(), status)) {
        return ServiceState::kNone;
    }
    if (!manager_.start(svc.get())) {
        // Refused, as when it runs already: the state as it was read.
        return status.currentState;
    }
    awaitSettled(svc.get(), Awaiting::Start, status);
    return status.currentState;
}

std::uint32_t ControlServicios::EstadoServicio(const std::string& machine,
                                               const std::string& service) {
    OwnedHandle scm(manager_,
                    manager_.openManager(machine, kActiveServicesDatabase, kManagerStartRights));
    if (!scm) {
        return ServiceState::kNone;
    }
    OwnedHandle svc(manager_,
                    manager_.openService(scm.get(), service, ServiceAccess::kQueryStatus));
    ServiceStatus status;
    if (!svc || !manager_.queryStatus(svc.get(), status)) {
        return ServiceState::kNone;
    }
    return status.currentState;
}

std::uint32_t ControlServicios::DetenerServicio(const std::string& machine,
                                                const std::string& service) {
    OwnedHandle scm(manager_, manager_.openManager(machine, std::nullopt, kManagerStopRights));
    if (!scm) {
        return ServiceState::kNone;
    }
    OwnedHandle svc(manager_, manager_.openService(scm.get(), service, kServiceStopRights));
    if (!svc) {
        return ServiceState::kNone;
    }
    ServiceStatus status;
    if (!manager_.queryStatus(svc.get(), status)) {
        return ServiceState::kNone;
    }
    // The stop goes on whether or not the dependents could be listed.
    DetenerDependientes(scm.get(), svc.get());
    if (!manager_.controlStop(svc.get(), status)) {
        // Refused, as when it is stopped already: the state in the record, as read or as
        // the service manager put it there with its refusal.
        return status.currentState;
    }
    awaitSettled(svc.get(), Awaiting::Stop, status);
    return status.currentState;
}

bool ControlServicios::DetenerDependientes(ServiceHandle manager, ServiceHandle service) {
    std::vector<std::string> dependents;
    if (!manager_.enumActiveDependents(service, dependents)) {
        return false;
    }
    for (const std::string& name : dependents) {
        // A dependent that cannot be opened, read or stopped is passed over.
        OwnedHandle dependent(manager_, manager_.openService(manager, name, kServiceStopRights));
        if (!dependent) {
            continue;
        }
        ServiceStatus status;
        if (!manager_.queryStatus(dependent.get(), status) ||
            !manager_.controlStop(dependent.get(), status)) {
            continue;
        }
        awaitSettled(dependent.get(), Awaiting::Stop, status);
    }
    return true;
}

}  // namespace krv
