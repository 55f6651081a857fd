// What the program shows to people (the logs, the window, --check, the metrics file) is
// UTF-8. Bytes from outside (a register's names in a single-byte character set, a file
// name, a server's message) are made UTF-8 here: converted where their character set is
// known, and a byte that cannot be shown is written as "\xHH". Pure functions.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace krv {

// The length (1 to 4) of the well-formed UTF-8 sequence that begins at `at`; 0 when the
// byte there begins none: a continuation byte, an overlong form, a surrogate, a code
// point above U+10FFFF, a sequence cut short. `at` must be inside the text.
std::size_t Utf8SequenceAt(std::string_view text, std::size_t at);

// True when the whole text is well-formed UTF-8.
bool IsUtf8(std::string_view text);

// Appends the byte as "\xHH", upper-case hexadecimal digits.
void AppendByteEscape(std::string& out, unsigned char byte);

// The text with each byte that is not part of a well-formed sequence written as "\xHH";
// a text that is UTF-8 already comes back unchanged.
std::string Utf8OrEscaped(std::string_view text);

// A single-byte text in UTF-8. Bytes below 0x80 stay as they are. A byte that has no
// character in the set (in Windows-1252: 0x81, 0x8D, 0x8F, 0x90, 0x9D), or whose
// character is a control character (in ISO-8859-1: 0x80 to 0x9F), is written as "\xHH".
std::string Utf8FromWindows1252(std::string_view text);
std::string Utf8FromLatin1(std::string_view text);

// Bytes below 0x80 as they are, every other byte as "\xHH": a text whose character set
// the program cannot read.
std::string AsciiOrEscaped(std::string_view text);

}  // namespace krv
