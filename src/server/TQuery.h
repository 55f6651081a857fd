// QEmpresas' kind: a dataset on the admin connection whose statement text is set at run
// time. Opening runs the statement and keeps every row it returns, so the dataset can be
// walked and counted after its transaction has been committed; fields are read by name
// as text.
#pragma once

#include <string>

#include "server/RowSet.h"
#include "server/TDatabaseConnection.h"

namespace krv {

class TQuery {
public:
    explicit TQuery(TDatabaseConnection& database) : database_(database) {}

    std::string SQL;  // the statement, sent verbatim

    // Runs SQL and keeps its rows; the first row becomes the current one. An open dataset
    // is closed first. On failure the dataset stays closed and KrvError carries the
    // server's message.
    void Open();
    // Runs SQL without reading rows; the dataset is closed first and stays closed.
    void ExecSQL();
    void Close();
    bool Active() const { return active_; }

    // These raise KrvError when the dataset is not open.
    int RecordCount() const;
    bool Eof() const;
    void First();
    void Next();
    // The current row's field of that name (letter case ignored). Raises KrvError when
    // there is no current row or no such field.
    const FieldValue& FieldByName(const std::string& name) const;

private:
    void requireOpen() const;

    TDatabaseConnection& database_;
    RowSet rows_;
    std::size_t current_ = 0;
    bool active_ = false;
};

}  // namespace krv
