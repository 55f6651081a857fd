// QConsultaEmpresas' kind: a plain statement on the admin connection. Its lines are sent
// as one statement and executed; rows are never read and nothing stays open afterwards.
#pragma once

#include <string>
#include <vector>

#include "server/TDatabaseConnection.h"

namespace krv {

class TSqlStatement {
public:
    explicit TSqlStatement(TDatabaseConnection& database) : database_(database) {}

    std::vector<std::string> SQL;  // statement lines, joined by line feeds when sent

    // Runs the statement in a transaction of its own. Raises KrvError with the server's
    // message on failure.
    void ExecQuery();

private:
    TDatabaseConnection& database_;
};

}  // namespace krv
