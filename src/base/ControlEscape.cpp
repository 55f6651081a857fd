// Escaping of control characters and of bytes that are not UTF-8 in log lines: see
// ControlEscape.h.
#include "base/ControlEscape.h"

#include "base/Utf8Text.h"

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
    AppendByteEscape(out, static_cast<unsigned char>(c));
}

bool isControl(char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte < 0x20 || byte == 0x7F;
}

// The text escaped; with `keepCrLf`, each CR LF pair stays as it is.
std::string escaped(std::string_view text, bool keepCrLf) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const char c = text[i];
        if (keepCrLf && c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
            out += "\r\n";
            i += 2;
            continue;
        }
        if (isControl(c)) {
            appendEscaped(out, c);
            ++i;
            continue;
        }
        const std::size_t length = Utf8SequenceAt(text, i);
        if (length == 0) {
            AppendByteEscape(out, static_cast<unsigned char>(c));
            ++i;
        } else {
            out.append(text.substr(i, length));
            i += length;
        }
    }
    return out;
}

}  // namespace

std::string EscapeControls(std::string_view value) {
    return escaped(value, false);
}

std::string EscapeMessage(std::string_view message) {
    return escaped(message, true);
}

}  // namespace krv
