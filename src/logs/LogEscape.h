// Control characters in what the logs show: a value taken from the register, a file or
// the server must never make a line of its own, in the run log or in the activity log.
#pragma once

#include <string>
#include <string_view>

namespace krv {

// Every byte below 0x20 and DEL shown as text: "\r", "\n", "\t", else "\xHH". For single
// values (a company's code and name, a line of a server message).
std::string EscapeControls(std::string_view value);

// A whole log message: the same, except that CR LF stays, since a server's error text
// is several lines joined by CR LF (each line escaped when it was read).
std::string EscapeMessage(std::string_view message);

}  // namespace krv
