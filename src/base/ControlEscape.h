// What the logs show: a value taken from the register, a file or the server must never
// make a line of its own, in the run log or in the activity log, and the logs are UTF-8
// whatever bytes the value holds.
#pragma once

#include <string>
#include <string_view>

namespace krv {

// Every byte below 0x20 and DEL shown as text: "\r", "\n", "\t", else "\xHH"; and each
// byte that is not part of well-formed UTF-8 (a file name or a register's text in a
// single-byte character set) as "\xHH". For single values (a company's code and name, a
// path, a line of a server message).
std::string EscapeControls(std::string_view value);

// A whole log message: the same, except that CR LF stays, for a message that the
// program itself made of several lines (a server's error text is one line: its lines
// are joined by "; " where they are read, FbStatus.h).
std::string EscapeMessage(std::string_view message);

}  // namespace krv
