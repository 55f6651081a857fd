// The restore beside a company database that a swap in place takes: a backup and its
// restore made with the server's own service tool (fbsvcmgr), the restored file left
// online as a restore leaves it, and rows added to a database afterwards.
#pragma once

#include <cstdlib>
#include <stdexcept>
#include <string>

#include "support/FirebirdServer.h"

namespace krv::test {

// Paths of the tests' folders hold no quotes.
inline void RunServiceTool(const std::string& arguments) {
    const std::string command = "fbsvcmgr localhost:service_mgr -user SYSDBA -password '" +
                                ServerPassword() + "' " + arguments + " >/dev/null 2>&1";
    if (std::system(command.c_str()) != 0) {
        throw std::runtime_error("fbsvcmgr failed: " + arguments);
    }
}

inline void BackUpAndRestore(const std::string& database, const std::string& backup,
                             const std::string& restored) {
    RunServiceTool("-action_backup -dbname '" + database + "' -bkp_file '" + backup + "'");
    RunServiceTool("-action_restore -bkp_file '" + backup + "' -dbname '" + restored + "'");
}

// Adds `count` rows after `first` to the company table, each committed.
inline void AddRows(const std::shared_ptr<const FbClient>& client, const std::string& path,
                    int first, int count) {
    TDatabaseConnection connection(client);
    ConnectTo(connection, path);
    for (int id = first; id < first + count; ++id) {
        connection.Execute(
            "INSERT INTO ASIENTOS VALUES (" + std::to_string(id) + ", \"posterior\")", false);
    }
    connection.Close();
}

}  // namespace krv::test
