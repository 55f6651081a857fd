// Text of numbers, dates and times read from the admin database.
#include "server/FieldText.h"

#include <cstdio>

#include "base/Utf8Text.h"

namespace krv {

std::string ScaledIntegerText(std::int64_t value, int scale) {
    // Example: value -5, scale -2 gives magnitude 5 and digits "5"; the size 1 is not more than
    // the fraction 2, so two zeros are put in front ("005"), the point goes before the last two
    // digits ("0.05"), and the result is "-0.05". A scale of 2 turns 12 into "1200".
    const bool negative = value < 0;
    // The magnitude as unsigned, so that the smallest 64-bit value has one too.
    const std::uint64_t magnitude =
        negative ? ~static_cast<std::uint64_t>(value) + 1 : static_cast<std::uint64_t>(value);
    std::string digits = std::to_string(magnitude);
    if (scale > 0) {
        digits.append(static_cast<std::size_t>(scale), '0');
    } else if (scale < 0) {
        const std::size_t fraction = static_cast<std::size_t>(-scale);
        if (digits.size() <= fraction) {
            digits.insert(0, fraction - digits.size() + 1, '0');
        }
        digits.insert(digits.size() - fraction, 1, '.');
    }
    return negative ? "-" + digits : digits;
}

std::string FloatText(double value, int significantDigits) {
    char text[64];
    // %g drops trailing zeros and switches to exponent form for very large or very small values,
    // e.g. 0.1 with 15 digits gives "0.1".
    std::snprintf(text, sizeof text, "%.*g", significantDigits, value);
    return text;
}

std::string DateText(std::int32_t days) {
    // Days from 1 March of year 0 of a proleptic Gregorian calendar in 400-year eras
    // (H. Hinnant's civil_from_days); 17 November 1858 is day 678881 of that count.
    const std::int64_t z = static_cast<std::int64_t>(days) + 678881;
    // Floor division into 400-year eras of 146097 days, so days before the era start still give a
    // non-negative dayOfEra.
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const std::int64_t dayOfEra = z - era * 146097;
    const std::int64_t yearOfEra =
        (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const std::int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const std::int64_t monthIndex = (5 * dayOfYear + 2) / 153;
    const std::int64_t day = dayOfYear - (153 * monthIndex + 2) / 5 + 1;
    const std::int64_t month = monthIndex < 10 ? monthIndex + 3 : monthIndex - 9;
    // Example: days 0 gives z 678881, era 4, dayOfEra 94493, yearOfEra 258, dayOfYear 261,
    // monthIndex 8, day 17, month 11 and year 258 + 1600 = 1858, which is "1858-11-17". January
    // and February count into the next year because the count starts in March.
    const std::int64_t year = yearOfEra + era * 400 + (month <= 2 ? 1 : 0);
    char text[64];
    std::snprintf(text, sizeof text, "%04lld-%02lld-%02lld", static_cast<long long>(year),
                  static_cast<long long>(month), static_cast<long long>(day));
    return text;
}

std::string TimeText(std::uint32_t units) {
    // Example: 523071230 units are 52307 whole seconds and 1230 ten-thousandths, which is 14 h 31
    // min 47 s, written "14:31:47.1230".
    const unsigned seconds = units / 10000;
    char text[32];
    std::snprintf(text, sizeof text, "%02u:%02u:%02u.%04u", seconds / 3600, seconds / 60 % 60,
                  seconds % 60, units % 10000);
    return text;
}

std::string TimestampText(std::int32_t days, std::uint32_t units) {
    return DateText(days) + " " + TimeText(units);
}

std::string ShownText(std::string_view bytes, int characterSet) {
    switch (characterSet) {
        case FirebirdCharacterSet::kUtf8:
        case FirebirdCharacterSet::kUnicodeFss:
            return Utf8OrEscaped(bytes);
        case FirebirdCharacterSet::kWin1252:
            return Utf8FromWindows1252(bytes);
        case FirebirdCharacterSet::kIso8859_1:
            return Utf8FromLatin1(bytes);
        case FirebirdCharacterSet::kNone:
            // Bytes that are well-formed UTF-8 are copied unchanged; anything else is taken as
            // Windows-1252.
            return IsUtf8(bytes) ? std::string(bytes) : Utf8FromWindows1252(bytes);
        default:
            return AsciiOrEscaped(bytes);
    }
}

}  // namespace krv
