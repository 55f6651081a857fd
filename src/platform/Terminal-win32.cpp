#include "platform/Terminal.h"

#include <windows.h>

namespace krv {

bool StandardInputIsATerminal() noexcept {
    // A console's input answers GetConsoleMode; a pipe or a file does not.
    DWORD mode = 0;
    const HANDLE input = ::GetStdHandle(STD_INPUT_HANDLE);
    return input != nullptr && input != INVALID_HANDLE_VALUE && ::GetConsoleMode(input, &mode) != 0;
}

}  // namespace krv
