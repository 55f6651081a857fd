// The front end without a window: the same start-up, timer and passes, with the
// activity log on standard output and the settings boxes on standard error.
#pragma once

#include <ostream>

namespace krv {

class Clock;

// Runs until SIGINT or SIGTERM, or, with runNow, for one operator-style run.
// Returns the process exit status.
int RunHeadless(bool runNow, const Clock& clock, std::ostream& out, std::ostream& err);

}  // namespace krv
