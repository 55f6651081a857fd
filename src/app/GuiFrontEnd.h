// The front end with a window.
#pragma once

namespace krv {

class Clock;

// Start-up with the window: application, window, data modules, event loop. Returns the
// process exit status.
int RunGui(int argc, char** argv, const Clock& clock);

}  // namespace krv
