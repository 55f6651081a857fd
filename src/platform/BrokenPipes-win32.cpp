// Windows raises no signal for a write to a pipe without a reader: the write fails, as it
// does on POSIX once SIGPIPE is ignored. Nothing to do.
#include "platform/BrokenPipes.h"

namespace krv {

void IgnoreBrokenPipes() noexcept {}

}  // namespace krv
