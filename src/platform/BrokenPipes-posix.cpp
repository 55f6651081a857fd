/*
 * Ignores SIGPIPE process-wide, so that a write to a closed pipe fails instead.
 */
#include "platform/BrokenPipes.h"

#include <signal.h>

namespace krv {

void IgnoreBrokenPipes() noexcept {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    ::sigaction(SIGPIPE, &ignore, nullptr);
}

}  // namespace krv
