// The rows that a statement of the admin database returned, each field as text.
#pragma once

#include <string>
#include <vector>

namespace krv {

class FieldValue {
public:
    FieldValue() = default;
    explicit FieldValue(std::string text) : null_(false), text_(std::move(text)) {}

    bool IsNull() const { return null_; }
    // The value as text; empty for null. CHAR values keep their padding blanks.
    const std::string& AsString() const { return text_; }

private:
    bool null_ = true;
    std::string text_;
};

struct RowSet {
    std::vector<std::string> columns;  // field names, as the statement names them
    std::vector<std::vector<FieldValue>> rows;
};

}  // namespace krv
