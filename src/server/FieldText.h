// Column values of the admin database as text, the way the passes read their fields:
// numbers in decimal with their scale, dates and times as the server itself writes them
// when it casts them to text ("2024-05-03 14:30:07.1230"). Pure functions on the values
// of the client library's wire types.
#pragma once

#include <cstdint>
#include <string>

namespace krv {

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
