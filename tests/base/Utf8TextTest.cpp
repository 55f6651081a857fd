// UTF-8 for what people read: which byte sequences are UTF-8, and the single-byte sets
// that registers keep their names in.
#include "base/Utf8Text.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace krv {
namespace {

TEST(Utf8Text, OnlyWellFormedSequencesAreKept) {
    const std::pair<std::string, std::string> cases[] = {
        {"PEÑA Y ASOCIADOS", "PEÑA Y ASOCIADOS"},
        {"€ 𝄞 ü", "€ 𝄞 ü"},  // three and four bytes
        {"PE\xD1"
         "A",
         "PE\\xD1A"},       // a Windows-1252 byte
        {"\xC3", "\\xC3"},  // cut short at the end
        {"\xC3"
         "A",
         "\\xC3A"},  // cut short before an ASCII byte
        {"\xE2\x82"
         "A",
         "\\xE2\\x82A"},
        {"\x80\xBF", "\\x80\\xBF"},                    // continuation bytes alone
        {"\xC0\xAF", "\\xC0\\xAF"},                    // overlong "/"
        {"\xE0\x80\xAF", "\\xE0\\x80\\xAF"},           // overlong, three bytes
        {"\xF0\x80\x80\xAF", "\\xF0\\x80\\x80\\xAF"},  // overlong, four bytes
        {"\xED\xA0\x80", "\\xED\\xA0\\x80"},           // a surrogate
        {"\xF4\x90\x80\x80", "\\xF4\\x90\\x80\\x80"},  // above U+10FFFF
        {"\xF5\xFF", "\\xF5\\xFF"},
        {"\xF4\x8F\xBF\xBF", "\xF4\x8F\xBF\xBF"},  // U+10FFFF itself
        {"a\\xD1", "a\\xD1"},                      // a backslash is not escaped here
    };
    for (const auto& [text, shown] : cases) {
        EXPECT_EQ(Utf8OrEscaped(text), shown) << text;
        EXPECT_EQ(IsUtf8(text), text == shown) << text;
    }
}

TEST(Utf8Text, SingleByteSets) {
    struct Case {
        std::string bytes;
        std::string windows1252;
        std::string latin1;
        std::string ascii;
    };
    const Case cases[] = {
        {"PE\xD1"
         "A Y ASOCIADOS",
         "PEÑA Y ASOCIADOS", "PEÑA Y ASOCIADOS", "PE\\xD1A Y ASOCIADOS"},
        {"CAF\xC9 \xE1\xE9\xED\xF3\xFA\xFC\xFF", "CAFÉ áéíóúüÿ", "CAFÉ áéíóúüÿ",
         "CAF\\xC9 \\xE1\\xE9\\xED\\xF3\\xFA\\xFC\\xFF"},
        // 0x80 to 0x9F: Windows-1252's own characters, but five bytes without one;
        // control characters in ISO-8859-1.
        {"\x80\x8A\x91\x92\x9F", "€Š‘’Ÿ", "\\x80\\x8A\\x91\\x92\\x9F", "\\x80\\x8A\\x91\\x92\\x9F"},
        {"\x81\x8D\x8F\x90\x9D", "\\x81\\x8D\\x8F\\x90\\x9D", "\\x81\\x8D\\x8F\\x90\\x9D",
         "\\x81\\x8D\\x8F\\x90\\x9D"},
        {"\xA0\xA9\xB0", "\u00A0©°", "\u00A0©°", "\\xA0\\xA9\\xB0"},
        // What is below 0x80 stays, controls and NUL too (the logs escape them).
        {std::string("a\tb\0c", 5), std::string("a\tb\0c", 5), std::string("a\tb\0c", 5),
         std::string("a\tb\0c", 5)},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Utf8FromWindows1252(c.bytes), c.windows1252) << c.bytes;
        EXPECT_EQ(Utf8FromLatin1(c.bytes), c.latin1) << c.bytes;
        EXPECT_EQ(AsciiOrEscaped(c.bytes), c.ascii) << c.bytes;
        EXPECT_TRUE(IsUtf8(Utf8FromWindows1252(c.bytes)));
    }
}

// Every byte of Windows-1252 that has a character gives exactly one well-formed
// character, and no two bytes the same one.
TEST(Utf8Text, EveryWindows1252ByteIsOneCharacterOfItsOwn) {
    std::set<std::string> seen;
    for (int byte = 1; byte < 256; ++byte) {
        const std::string shown = Utf8FromWindows1252(std::string(1, static_cast<char>(byte)));
        ASSERT_TRUE(IsUtf8(shown)) << byte;
        if (shown.rfind("\\x", 0) == 0) {
            continue;
        }
        EXPECT_EQ(Utf8SequenceAt(shown, 0), shown.size()) << byte;
        EXPECT_TRUE(seen.insert(shown).second) << byte;
    }
    EXPECT_EQ(seen.size(), 255u - 5u);
}

}  // namespace
}  // namespace krv
