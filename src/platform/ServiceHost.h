// The program as a service of Windows' service manager. When the manager started this
// process as the service, the body runs inside the service's main: the manager is told
// start pending, then running once the working folder is the program's own folder (the
// installation folder); a stop, shutdown or pre-shutdown control is a stop request
// (StopSignals::RequestStop, the clean stop that SIGTERM is on Linux), reported stop
// pending with a check point raised every few seconds until the body has returned; the
// run-now control (kRunNowControl, `sc control krvbackup 128`) is StopSignals::RequestRun;
// what the program writes to its standard streams goes to kActivityFileName.
// On Linux the init system runs the program as an ordinary process: never a service here.
#pragma once

#include <functional>
#include <optional>

namespace krv {

// The service's own control code asking for a run at once (user controls are 128..255).
inline constexpr unsigned kRunNowControl = 128;

// Under the service, the process's standard output and error (what --headless writes:
// the activity, a settings error) go to this file in the installation folder, emptied at
// each start of the service.
inline constexpr const char* kActivityFileName = "krvbackup-servicio.log";

// Runs `body` as the service and returns its exit status once the manager was told the
// service stopped; nullopt, at once, when the process was not started by the service
// manager (from a console, a script, the tests; always on POSIX): the caller runs the
// body itself then.
std::optional<int> RunAsService(const std::function<int()>& body);

}  // namespace krv
