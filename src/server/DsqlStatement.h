// One statement of the admin connection, start to end: its own transaction, the
// statement prepared in the connection's dialect, executed, its rows read as text when
// asked for, the transaction committed. Every handle is released on every path.
#pragma once

#include <string>

#include "server/FbApi.h"
#include "server/FbHandles.h"
#include "server/RowSet.h"

namespace krv {

// Raises KrvError with the server's message when any step fails; the transaction is then
// rolled back.
RowSet RunStatement(const FbApi& api, DatabaseHandle& database, const std::string& sql,
                    unsigned short dialect, bool readRows);

}  // namespace krv
