// The operations of the operating system's service manager that stopping and starting
// the database service needs, as one small interface. The logic that drives them
// (ControlServicios) is written once above it; each platform puts its own layer below:
// the Windows Service Control Manager, or the init system on Linux. Tests put a scripted
// stand-in in its place. The numbers are those of the Windows service manager, so a
// layer for another platform reports in the same terms.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace krv {

// An open service-manager or service handle; kNoHandle when an open failed.
using ServiceHandle = std::uintptr_t;
inline constexpr ServiceHandle kNoHandle = 0;

// Service states (dwCurrentState of the Windows status record).
namespace ServiceState {
inline constexpr std::uint32_t kNone = 0;  // the service could not be opened or read
inline constexpr std::uint32_t kStopped = 1;
inline constexpr std::uint32_t kStartPending = 2;
inline constexpr std::uint32_t kStopPending = 3;
inline constexpr std::uint32_t kRunning = 4;
inline constexpr std::uint32_t kContinuePending = 5;
inline constexpr std::uint32_t kPausePending = 6;
inline constexpr std::uint32_t kPaused = 7;
}  // namespace ServiceState

// Access rights, with the values of the Windows service manager.
namespace ServiceAccess {
inline constexpr std::uint32_t kManagerConnect = 0x0001;
inline constexpr std::uint32_t kManagerLock = 0x0008;
inline constexpr std::uint32_t kQueryStatus = 0x0004;
inline constexpr std::uint32_t kEnumerateDependents = 0x0008;
inline constexpr std::uint32_t kStart = 0x0010;
inline constexpr std::uint32_t kStop = 0x0020;
}  // namespace ServiceAccess

// The name of the service manager's database of installed services.
inline constexpr const char* kActiveServicesDatabase = "ServicesActive";

// The three fields of the service status record that the logic reads.
struct ServiceStatus {
    std::uint32_t currentState = ServiceState::kNone;
    // Raised by a pending service while it makes progress; 0 when none is reported.
    std::uint32_t checkPoint = 0;
    // The pause in milliseconds that the service asks for before the next poll.
    std::uint32_t waitHint = 0;
};

class ServiceManager {
public:
    virtual ~ServiceManager() = default;

    // Opens the service manager of a machine ("\\host"). The database is the service
    // manager's database name, or none for the active database. kNoHandle on failure.
    virtual ServiceHandle openManager(const std::string& machine,
                                      const std::optional<std::string>& database,
                                      std::uint32_t access) = 0;
    // Opens a service by name through an open service manager. kNoHandle on failure.
    virtual ServiceHandle openService(ServiceHandle manager, const std::string& name,
                                      std::uint32_t access) = 0;
    // Fills the status; false (status untouched) when it cannot be read.
    virtual bool queryStatus(ServiceHandle service, ServiceStatus& status) = 0;
    // Asks for the service to be started, with no start arguments; returns without
    // waiting. False when the start is refused (for example because it runs already).
    virtual bool start(ServiceHandle service) = 0;
    // Sends the stop control; returns without waiting. The status may be refreshed by the
    // service manager, also when it refuses the control. False when refused.
    virtual bool controlStop(ServiceHandle service, ServiceStatus& status) = 0;
    // The names of the active services that depend on this one, in the order in which
    // they are to be stopped. False when the list cannot be read.
    virtual bool enumActiveDependents(ServiceHandle service, std::vector<std::string>& names) = 0;
    // Closes a handle that an open gave.
    virtual bool closeHandle(ServiceHandle handle) = 0;

    // Milliseconds of a monotonic counter, unsigned 32-bit; it wraps after 49.7 days.
    virtual std::uint32_t tickCount() = 0;
    // Blocks the caller for the pause.
    virtual void sleep(std::uint32_t milliseconds) = 0;
};

// The platform's service manager (the init system on Linux, the Service Control Manager
// on Windows).
std::unique_ptr<ServiceManager> MakeSystemServiceManager();

// The database service of the platform when none is configured.
const char* DefaultServiceName();

// Waits, at most `limit`, until no start or stop command of the service that an earlier
// instance of the program left running (it was killed while the init system worked) is
// still running; such a command would undo a start made meanwhile. Nothing to wait for
// where the service manager carries out the commands itself (Windows).
void WaitForStrayServiceCommands(const std::string& service, std::chrono::milliseconds limit);

}  // namespace krv
