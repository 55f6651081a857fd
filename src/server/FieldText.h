// Column values of the admin database as text, the way the passes read their fields:
// numbers in decimal with their scale, dates and times as the server itself writes them
// when it casts them to text ("2024-05-03 14:30:07.1230"); and a text column's bytes as
// people read them. Pure functions on the values of the client library's wire types.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace krv {

// Firebird's numbers of the character sets that ShownText reads (RDB$CHARACTER_SETS).
namespace FirebirdCharacterSet {
inline constexpr int kNone = 0;
inline constexpr int kOctets = 1;
inline constexpr int kAscii = 2;
inline constexpr int kUnicodeFss = 3;
inline constexpr int kUtf8 = 4;
inline constexpr int kIso8859_1 = 21;
inline constexpr int kWin1252 = 53;
}  // namespace FirebirdCharacterSet

// A text column's bytes, as the server keeps them (the connection asks for no character
// set, so nothing is transliterated), in UTF-8 for people: read in the column's declared
// character set. UTF8 and UNICODE_FSS as they are; WIN1252 and ISO8859_1 converted; NONE
// (no declared set) as UTF-8 when the bytes are well-formed UTF-8, else as Windows-1252,
// the set of the Windows programs that write such registers; any other set (ASCII,
// OCTETS, the other single-byte and the multi-byte sets) only its bytes below 0x80. What
// cannot be shown is written as "\xHH" (see base/Utf8Text.h).
std::string ShownText(std::string_view bytes, int characterSet);

// A whole number with the column's decimal scale (0 or negative: digits after the point).
std::string ScaledIntegerText(std::int64_t value, int scale);
// A floating-point number with the given significant digits, no trailing zeros.
std::string FloatText(double value, int significantDigits);
// A date: days since 17 November 1858, as "YYYY-MM-DD".
std::string DateText(std::int32_t days);
// A time of day in units of 1/10000 second, as "HH:MM:SS.ffff".
std::string TimeText(std::uint32_t units);
// A timestamp: the date, a blank, the time of day.
std::string TimestampText(std::int32_t days, std::uint32_t units);

}  // namespace krv
