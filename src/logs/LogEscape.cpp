// Escaping of control characters in log lines: see LogEscape.h.
#include "logs/LogEscape.h"

namespace krv {

namespace {

void appendEscaped(std::string& out, char c) {
    switch (c) {
        case '\r':
            out += "\\r";
            return;
        case '\n':
            out += "\\n";
            return;
        case '\t':
            out += "\\t";
            return;
        default:
            break;
    }
    // Hex digits are upper case: ESC (0x1B) becomes \x1B.
    constexpr char kHex[] = "0123456789ABCDEF";
    const auto byte = static_cast<unsigned char>(c);
    out += "\\x";
    out += kHex[byte >> 4];
    out += kHex[byte & 0x0F];
}

bool isControl(char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte < 0x20 || byte == 0x7F;
}

}  // namespace

// Only bytes below 0x20 and DEL are escaped. Bytes of 0x80 and above are copied as they are,
// whether or not they form UTF-8.
std::string EscapeControls(std::string_view value) {
    std::string out;
    out.reserve(value.size());
    for (char c : value) {
        if (isControl(c)) {
            appendEscaped(out, c);
        } else {
            out += c;
        }
    }
    return out;
}

std::string EscapeMessage(std::string_view message) {
    std::string out;
    out.reserve(message.size());
    for (std::size_t i = 0; i < message.size(); ++i) {
        const char c = message[i];
        // A CR LF pair is copied whole, and ++i skips its LF. A lone CR or LF is escaped instead,
        // so "a\r\nb\n" becomes a, CR LF, b and the text \n.
        if (c == '\r' && i + 1 < message.size() && message[i + 1] == '\n') {
            out += "\r\n";
            ++i;
        } else if (isControl(c)) {
            appendEscaped(out, c);
        } else {
            out += c;
        }
    }
    return out;
}

}  // namespace krv
