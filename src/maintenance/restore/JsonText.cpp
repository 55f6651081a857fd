// JSON text: see JsonText.h.
#include "maintenance/restore/JsonText.h"

#include "base/Utf8Text.h"

namespace krv {

// Utf8OrEscaped runs first, so each byte that is not part of well-formed UTF-8 becomes the text
// "\xHH". Its backslash is then escaped below, so the JSON string reads back as that
// four-character text. Bytes of 0x80 and above that remain are valid UTF-8 and are copied as they
// are.
std::string JsonString(std::string_view bytes) {
    static constexpr char kHex[] = "0123456789abcdef";
    const std::string text = Utf8OrEscaped(bytes);
    std::string json;
    // Two more for the quotes; escapes can still make the string grow past this.
    json.reserve(text.size() + 2);
    json += '"';
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        switch (c) {
            case '"':
                json += "\\\"";
                break;
            case '\\':
                json += "\\\\";
                break;
            case '\n':
                json += "\\n";
                break;
            case '\r':
                json += "\\r";
                break;
            case '\t':
                json += "\\t";
                break;
            default:
                if (byte < 0x20 || byte == 0x7F) {
                    json += "\\u00";
                    json += kHex[byte >> 4];
                    json += kHex[byte & 0x0F];
                } else {
                    json += c;
                }
        }
    }
    json += '"';
    return json;
}

// A comma goes before every member except the first, judged by whether the body is still empty, so
// an object with no members prints as {}.
void JsonObject::key(std::string_view name) {
    if (!body_.empty()) {
        body_ += ',';
    }
    body_ += JsonString(name);
    body_ += ':';
}

JsonObject& JsonObject::text(std::string_view name, std::string_view value) {
    key(name);
    body_ += JsonString(value);
    return *this;
}

JsonObject& JsonObject::textOrNull(std::string_view name, const std::optional<std::string>& value) {
    key(name);
    body_ += value ? JsonString(*value) : "null";
    return *this;
}

JsonObject& JsonObject::number(std::string_view name, std::uint64_t value) {
    key(name);
    body_ += std::to_string(value);
    return *this;
}

JsonObject& JsonObject::numberOrNull(std::string_view name,
                                     const std::optional<std::uint64_t>& value) {
    key(name);
    body_ += value ? std::to_string(*value) : "null";
    return *this;
}

JsonObject& JsonObject::boolean(std::string_view name, bool value) {
    key(name);
    body_ += value ? "true" : "false";
    return *this;
}

// The value is copied unchecked; the caller must pass valid JSON, or the whole object becomes
// invalid.
JsonObject& JsonObject::raw(std::string_view name, std::string_view json) {
    key(name);
    body_ += json;
    return *this;
}

// Uses the same comma rule as JsonObject::key: a comma before every value except the first.
void JsonAppend(std::string& members, std::string_view json) {
    if (!members.empty()) {
        members += ',';
    }
    members += json;
}

}  // namespace krv
