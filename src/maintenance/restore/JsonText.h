// A small writer of JSON text, for what scripts read (`krvbackup --list --json`): strings
// escaped, keys in the order they are written. Pure functions and values, no dependency.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace krv {

// The bytes as a JSON string, quotes included: `"` and `\` escaped, every control
// character (below 0x20, and DEL) as \n, \r, \t or \u00XX, and each byte that is not part
// of well-formed UTF-8 written as the text "\xHH" (Utf8OrEscaped), so the result is
// always valid UTF-8 and valid JSON.
std::string JsonString(std::string_view bytes);

// One JSON object, its members appended in order: {"a":1,"b":"x"}.
class JsonObject {
public:
    JsonObject& text(std::string_view key, std::string_view value);
    // `null` when there is no value.
    JsonObject& textOrNull(std::string_view key, const std::optional<std::string>& value);
    JsonObject& number(std::string_view key, std::uint64_t value);
    JsonObject& numberOrNull(std::string_view key, const std::optional<std::uint64_t>& value);
    JsonObject& boolean(std::string_view key, bool value);
    // A member whose value is JSON text already (an object or an array).
    JsonObject& raw(std::string_view key, std::string_view json);

    std::string str() const { return "{" + body_ + "}"; }

private:
    void key(std::string_view key);
    std::string body_;
};

// Appends a JSON value (text already) to an array's members: "[" + members + "]".
void JsonAppend(std::string& members, std::string_view json);

}  // namespace krv
