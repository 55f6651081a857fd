/*
 * Answers on POSIX, through isatty, whether standard input is a terminal.
 */
#include "platform/Terminal.h"

#include <unistd.h>

namespace krv {

bool StandardInputIsATerminal() noexcept {
    return ::isatty(STDIN_FILENO) == 1;
}

}  // namespace krv
