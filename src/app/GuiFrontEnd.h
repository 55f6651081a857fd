// The front end with a window.
#pragma once

namespace krv {

class Clock;
struct EnvironmentSettings;

// Start-up with the window: application, window, data modules, event loop; each refused
// value of the environment's settings is an error box. Returns the process exit status.
int RunGui(int argc, char** argv, const EnvironmentSettings& settings, const Clock& clock);

}  // namespace krv
