// UTF-8 for what people read: see Utf8Text.h.
#include "base/Utf8Text.h"

#include <cstdint>

namespace krv {

namespace {

// Continuation bytes have the bit pattern 10xxxxxx: 0xA9 & 0xC0 is 0x80.
bool isContinuation(unsigned char byte) {
    return (byte & 0xC0) == 0x80;
}

// Only forms of up to three bytes are written, because every caller passes code points no higher
// than 0x2122. For example, U+20AC gives E2 82 AC and 0xE9 gives C3 A9.
void appendCodePoint(std::string& out, std::uint32_t code) {
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

// The characters of Windows-1252's bytes 0x80 to 0x9F; 0 where the byte has none. Above
// them, the set is ISO-8859-1: each byte is the code point of its character.
constexpr std::uint16_t kWindows1252High[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,  // 0x80
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,       // 0x88
    0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 0x90
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178,  // 0x98
};

// Each byte through `characterOf` (0: no character to show).
template <typename CharacterOf>
std::string fromSingleByte(std::string_view text, CharacterOf characterOf) {
    std::string out;
    // A quarter extra is reserved because each byte of 0x80 or above grows to two or three bytes,
    // or to a four-byte escape.
    out.reserve(text.size() + text.size() / 4);
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        const std::uint32_t code = characterOf(byte);
        // Byte 0 maps to code 0 and is kept as NUL; only a nonzero byte mapped to 0 is escaped.
        if (code == 0 && byte != 0) {
            AppendByteEscape(out, byte);
        } else {
            appendCodePoint(out, code);
        }
    }
    return out;
}

}  // namespace

std::size_t Utf8SequenceAt(std::string_view text, std::size_t at) {
    // The lead byte is read before any size check, so `at` must already be inside the text.
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[at + i]); };
    const unsigned char lead = byte(0);
    if (lead < 0x80) {
        return 1;
    }
    std::size_t length = 0;
    // The second byte's range excludes overlong forms, surrogates and code points above
    // U+10FFFF (RFC 3629's table).
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    // Leads 0xC0 and 0xC1 could only start overlong two-byte forms, and leads from 0xF5 up could
    // only start code points above U+10FFFF, so all of these fall through to 0.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        // After E0, a second byte below A0 would be overlong. After ED, a second byte above 9F
        // would encode a surrogate: ED A0 80 (U+D800) returns 0.
        low = lead == 0xE0 ? 0xA0 : 0x80;
        high = lead == 0xED ? 0x9F : 0xBF;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        // After F0, a second byte below 90 would be overlong. After F4, a second byte above 8F
        // would be above U+10FFFF.
        low = lead == 0xF0 ? 0x90 : 0x80;
        high = lead == 0xF4 ? 0x8F : 0xBF;
    } else {
        return 0;
    }
    // The length check comes first and short-circuits, so a sequence cut short at the end returns
    // 0 without reading past the text.
    if (text.size() - at < length || byte(1) < low || byte(1) > high) {
        return 0;
    }
    // The second byte's range was checked above; the bytes after it only need to be continuation
    // bytes.
    for (std::size_t i = 2; i < length; ++i) {
        if (!isContinuation(byte(i))) {
            return 0;
        }
    }
    return length;
}

bool IsUtf8(std::string_view text) {
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t length = Utf8SequenceAt(text, at);
        if (length == 0) {
            return false;
        }
        at += length;
    }
    return true;
}

void AppendByteEscape(std::string& out, unsigned char byte) {
    constexpr char kHex[] = "0123456789ABCDEF";
    out += "\\x";
    out += kHex[byte >> 4];
    out += kHex[byte & 0x0F];
}

std::string Utf8OrEscaped(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t length = Utf8SequenceAt(text, at);
        if (length == 0) {
            // Only the bad byte is escaped and the scan resumes at the next byte, so "\xE9t" (E9
            // with too few bytes left) becomes the text \xE9 followed by t.
            AppendByteEscape(out, static_cast<unsigned char>(text[at]));
            ++at;
        } else {
            out.append(text.substr(at, length));
            at += length;
        }
    }
    return out;
}

std::string Utf8FromWindows1252(std::string_view text) {
    return fromSingleByte(text, [](unsigned char byte) -> std::uint32_t {
        // 0x80 maps to U+20AC, 0x81 maps to 0 and is escaped as \x81, and 0xE9 stays U+00E9.
        return byte >= 0x80 && byte <= 0x9F ? kWindows1252High[byte - 0x80] : byte;
    });
}

std::string Utf8FromLatin1(std::string_view text) {
    return fromSingleByte(text, [](unsigned char byte) -> std::uint32_t {
        // The C1 range 0x80 to 0x9F maps to 0, so those bytes are escaped; every other byte is its
        // own code point.
        return byte >= 0x80 && byte <= 0x9F ? 0 : byte;
    });
}

std::string AsciiOrEscaped(std::string_view text) {
    return fromSingleByte(
        text, [](unsigned char byte) -> std::uint32_t { return byte < 0x80 ? byte : 0; });
}

}  // namespace krv
