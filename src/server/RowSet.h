// The rows that a statement of the admin database returned, each field as text.
#pragma once

#include <string>
#include <vector>

#include "server/FieldText.h"

namespace krv {

class FieldValue {
public:
    FieldValue() = default;
    // A value as text; a text column's bytes come with its declared character set.
    explicit FieldValue(std::string text, int characterSet = FirebirdCharacterSet::kNone)
        : null_(false), characterSet_(characterSet), text_(std::move(text)) {}

    bool IsNull() const { return null_; }
    // The value as text, the bytes the server keeps: what goes back to the server (a
    // database path). Empty for null. CHAR values keep their padding blanks.
    const std::string& AsString() const { return text_; }
    // The value as people read it: UTF-8, read in the column's character set (see
    // ShownText). For names and codes in the logs, the check and the metrics.
    std::string AsShownText() const { return ShownText(text_, characterSet_); }
    int CharacterSet() const { return characterSet_; }

private:
    bool null_ = true;
    int characterSet_ = FirebirdCharacterSet::kNone;
    std::string text_;
};

struct RowSet {
    std::vector<std::string> columns;  // field names, as the statement names them
    std::vector<std::vector<FieldValue>> rows;
};

}  // namespace krv
