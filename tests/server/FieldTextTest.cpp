// Values of the admin database as text, and the server's error message as the logs
// show it.
#include "server/FieldText.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "server/FbStatus.h"

namespace krv {
namespace {

TEST(FieldText, ScaledIntegers) {
    const std::tuple<std::int64_t, int, const char*> cases[] = {
        {12345, -2, "123.45"},
        {-5, -2, "-0.05"},
        {0, -2, "0.00"},
        {7, 0, "7"},
        {-1205, -2, "-12.05"},
        {5, 2, "500"},
        {std::numeric_limits<std::int64_t>::min(), 0, "-9223372036854775808"},
        {std::numeric_limits<std::int64_t>::min(), -4, "-922337203685477.5808"},
    };
    for (const auto& [value, scale, text] : cases) {
        EXPECT_EQ(ScaledIntegerText(value, scale), text) << value << " scale " << scale;
    }
}

TEST(FieldText, FloatingPoint) {
    EXPECT_EQ(FloatText(7.0, 15), "7");
    EXPECT_EQ(FloatText(0.1 + 0.2, 15), "0.3");
    EXPECT_EQ(FloatText(1234567.0, 15), "1234567");
    EXPECT_EQ(FloatText(0.5f, 7), "0.5");
}

TEST(FieldText, DatesCountDaysFromTheSeventeenthOfNovember1858) {
    const std::pair<std::int32_t, const char*> cases[] = {
        {0, "1858-11-17"},     {15020, "1900-01-01"}, {40587, "1970-01-01"},
        {51602, "2000-02-28"}, {51603, "2000-02-29"}, {60369, "2024-02-29"},
        {60370, "2024-03-01"}, {-1, "1858-11-16"},    {-678575, "0001-01-01"},
    };
    for (const auto& [days, text] : cases) {
        EXPECT_EQ(DateText(days), text) << days;
    }
}

TEST(FieldText, TimesInTenThousandthsOfASecond) {
    EXPECT_EQ(TimeText(0), "00:00:00.0000");
    EXPECT_EQ(TimeText((13 * 3600 + 45 * 60 + 7) * 10000u + 1234), "13:45:07.1234");
    EXPECT_EQ(TimeText(86399u * 10000 + 9999), "23:59:59.9999");
    EXPECT_EQ(TimestampText(60369, (9 * 3600 + 5 * 60) * 10000u), "2024-02-29 09:05:00.0000");
}

// A text column's bytes as people read them, by the column's declared character set.
TEST(FieldText, ShownTextReadsTheDeclaredCharacterSet) {
    namespace cs = FirebirdCharacterSet;
    const std::string win =
        "PE\xD1"
        "A \x80";  // "PEÑA €" in Windows-1252
    const std::string utf8 =
        "PE\xC3\x91"
        "A";  // "PEÑA" in UTF-8
    const std::tuple<std::string, int, std::string> cases[] = {
        {win, cs::kWin1252, "PEÑA €"},
        {win, cs::kIso8859_1, "PEÑA \\x80"},  // 0x80 is a control character there
        {win, cs::kNone, "PEÑA €"},           // not UTF-8: read as Windows-1252
        {utf8, cs::kNone, "PEÑA"},            // UTF-8: kept
        {utf8, cs::kUtf8, "PEÑA"},
        {utf8, cs::kUnicodeFss, "PEÑA"},
        {win, cs::kUtf8, "PE\\xD1A \\x80"},  // bytes that are not UTF-8 in a UTF8 column
        {win, cs::kAscii, "PE\\xD1A \\x80"},
        {utf8, cs::kOctets, "PE\\xC3\\x91A"},
        {"PE\xA5"
         "A",
         11, "PE\\xA5A"},  // DOS850: a set the program does not read
        {"001", cs::kWin1252, "001"},
        {"", cs::kNone, ""},
    };
    for (const auto& [bytes, characterSet, shown] : cases) {
        EXPECT_EQ(ShownText(bytes, characterSet), shown) << bytes << " in " << characterSet;
    }
}

TEST(ServerErrorMessage, LinesJoinedOnOneLineBySemicolonsEachEscaped) {
    const std::pair<std::vector<std::string>, std::string> cases[] = {
        {{"cannot open backup file /x.GBK"}, "cannot open backup file /x.GBK"},
        {{"I/O error during \"open\" operation for file \"/a.fdb\"",
          "Error while trying to open file", "No such file or directory."},
         "I/O error during \"open\" operation for file \"/a.fdb\"; Error while trying to open "
         "file; No such file or directory"},
        // The server that does not answer: each line's own full stop gives way.
        {{"Unable to complete network request to host \"localhost\".\n",
          "Failed to establish a connection.\n"},
         "Unable to complete network request to host \"localhost\"; Failed to establish a "
         "connection"},
        {{"first line\r\n", "", "second."}, "first line; second"},
        // A file name with a line break stays on its line.
        {{"open \"/a\r\nforged.fdb\"\n", "\tend."}, "open \"/a\\r\\nforged.fdb\"; \\tend"},
        {{"v.1.2 ends in a full stop."}, "v.1.2 ends in a full stop"},
        {{"two stops.."}, "two stops."},
        {{}, ""},
    };
    for (const auto& [lines, message] : cases) {
        EXPECT_EQ(JoinMessageLines(lines), message);
    }
}

}  // namespace
}  // namespace krv
