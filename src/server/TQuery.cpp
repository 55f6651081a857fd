// The admin connection's dataset with rows.
#include "server/TQuery.h"

#include <strings.h>

#include "base/KrvError.h"
#include "server/FirebirdText.h"

namespace krv {

// Closing first means that a failing Execute throws with active_ false and no rows kept, so the
// dataset stays closed.
void TQuery::Open() {
    Close();
    rows_ = database_.Execute(SQL, true);
    current_ = 0;
    active_ = true;
}

void TQuery::ExecSQL() {
    Close();
    database_.Execute(SQL, false);
}

void TQuery::Close() {
    active_ = false;
    rows_ = RowSet();
    current_ = 0;
}

void TQuery::requireOpen() const {
    if (!active_) {
        throw KrvError(FirebirdText::kDatasetClosed);
    }
}

int TQuery::RecordCount() const {
    requireOpen();
    return static_cast<int>(rows_.rows.size());
}

bool TQuery::Eof() const {
    requireOpen();
    return current_ >= rows_.rows.size();
}

void TQuery::First() {
    requireOpen();
    current_ = 0;
}

// Next stops one past the last row, so calling it at the end keeps Eof true instead of moving
// further.
void TQuery::Next() {
    requireOpen();
    if (current_ < rows_.rows.size()) {
        ++current_;
    }
}

const FieldValue& TQuery::FieldByName(const std::string& name) const {
    requireOpen();
    if (current_ >= rows_.rows.size()) {
        throw KrvError(FirebirdText::kNoCurrentRecord);
    }
    // Searches the column names in order, ignoring letter case; when two columns share a name, the
    // first one wins.
    for (std::size_t i = 0; i < rows_.columns.size(); ++i) {
        if (::strcasecmp(rows_.columns[i].c_str(), name.c_str()) == 0) {
            return rows_.rows[current_][i];
        }
    }
    throw KrvError(FirebirdText::kFieldNotFound + name);
}

}  // namespace krv
