// Control characters in log messages and values.
#include "base/ControlEscape.h"

#include <gtest/gtest.h>

namespace krv {
namespace {

TEST(ControlEscape, ValuesNeverBreakALine) {
    const std::pair<std::string, std::string> cases[] = {
        {"FERRETERIA SUR", "FERRETERIA SUR"},
        {"A\r\n01/05/24 - 12:00:00 Finaliza", "A\\r\\n01/05/24 - 12:00:00 Finaliza"},
        {"tab\there", "tab\\there"},
        {std::string("nul\0bell\x07", 9) + "\x1b\x7f", "nul\\x00bell\\x07\\x1B\\x7F"},
        {"Ferretería \\ Sur", "Ferretería \\ Sur"},  // UTF-8 and backslashes stay
        // A byte that is not UTF-8 (a file name's, a single-byte name's): the logs stay
        // UTF-8.
        {"/datos/PE\xD1"
         "A.GDB",
         "/datos/PE\\xD1A.GDB"},
        {"\xC3\n\xA9", "\\xC3\\n\\xA9"},  // a line feed inside a character
    };
    for (const auto& [value, shown] : cases) {
        EXPECT_EQ(EscapeControls(value), shown);
    }
}

TEST(ControlEscape, MessagesKeepCarriageReturnLineFeedOnly) {
    const std::pair<std::string, std::string> cases[] = {
        {"I/O error\r\nNo such file", "I/O error\r\nNo such file"},
        {"lone\nfeed", "lone\\nfeed"},
        {"lone\rreturn", "lone\\rreturn"},
        {"reversed\n\r", "reversed\\n\\r"},
        {"ends\r", "ends\\r"},
        {"I/O error for file \"/x/PE\xD1"
         "A.GDB\"\r\nNo such file",
         "I/O error for file \"/x/PE\\xD1A.GDB\"\r\nNo such file"},
    };
    for (const auto& [message, shown] : cases) {
        EXPECT_EQ(EscapeMessage(message), shown);
    }
}

}  // namespace
}  // namespace krv
