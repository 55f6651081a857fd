// ControlServicios: stops and starts the database service for the backup-restore cycle
// and tells what state it was left in. It keeps nothing between calls: each operation
// opens the handles it needs through the ServiceManager and closes them before it
// returns, on every path. The operations never raise; they report by the state number
// they return, which TextoEstadoServicio turns into the text the cycle logs.
#pragma once

#include <cstdint>
#include <string>

#include "server/ServiceManager.h"
#include "server/ServiceText.h"

namespace krv {

// The machine whose service is controlled, in the service manager's form.
inline constexpr const char* kLocalMachine = "\\\\localhost";

// How long each wait may last by default: the start, each dependent's stop, the stop.
inline constexpr std::uint32_t kServiceWaitLimitMs = 60000;

// The database service to control: `configured` (KRV_SERVICE) when not empty, otherwise
// the platform's default.
std::string ServiceNameOr(const std::string& configured);

// The text of a service state number.
std::string TextoEstadoServicio(std::uint32_t state);

class ControlServicios {
public:
    // Each wait lasts at most `waitLimitMs` (tests shorten it).
    explicit ControlServicios(ServiceManager& manager,
                              std::uint32_t waitLimitMs = kServiceWaitLimitMs)
        : manager_(manager), waitLimitMs_(waitLimitMs) {}

    // Starts the service and waits until it settles. The state it was left in; 0 when the
    // service manager or the service cannot be opened or its status cannot be read.
    std::uint32_t IniciarServicio(const std::string& machine, const std::string& service);
    // Stops the service's active dependents, then the service, and waits until it
    // settles. The state it was left in; 0 as for the start.
    std::uint32_t DetenerServicio(const std::string& machine, const std::string& service);
    // The service's state as it stands; nothing is started or stopped. 0 as for the start.
    std::uint32_t EstadoServicio(const std::string& machine, const std::string& service);
    // Stops, one after the other, the active services that depend on an open service,
    // waiting for each. True when their list could be read, whatever became of each.
    bool DetenerDependientes(ServiceHandle manager, ServiceHandle service);

private:
    enum class Awaiting { Start, Stop };
    // Polls the status until the service settles, the limit passes or a read fails;
    // `last` ends as the last status the service manager reported.
    void awaitSettled(ServiceHandle service, Awaiting awaiting, ServiceStatus& last);

    ServiceManager& manager_;
    std::uint32_t waitLimitMs_;
};

}  // namespace krv
