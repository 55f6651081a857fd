// What the tests against the real Firebird server share: the SYSDBA login, folders that
// the server can write, throwaway dialect 1 databases created through the server, and
// the start and status of the database service.
#pragma once

#include <string>
#include <vector>

#include "server/FbClient.h"
#include "server/TDatabaseConnection.h"
#include "support/TempDir.h"

namespace krv::test {

// The SYSDBA password of the local server: ISC_PASSWORD (scripts/firebird-env.sh), else
// Debian's password file. Raises when neither gives one.
std::string ServerPassword();

// A scratch folder that the server (user firebird) can write into.
class ServerFolder : public TempDir {
public:
    ServerFolder();
};

// Creates a dialect 1 database through the server and runs the statements on it, each
// committed.
void CreateDatabase(const std::shared_ptr<const FbClient>& client, const std::string& path,
                    const std::vector<std::string>& statements = {});

// Opens a dialect 1 connection to a database file through the server.
void ConnectTo(TDatabaseConnection& connection, const std::string& path);

// Every row of a statement, each field as text and "<null>" for null, one row per
// entry with fields separated by "|".
std::vector<std::string> RowsOf(TDatabaseConnection& connection, const std::string& sql);

// The user id of the server's account.
unsigned ServerUserId();

// The init script of the local database service.
inline constexpr const char* kServiceScript = "/etc/init.d/firebird3.0";

// Starts the local database service through its init script, quietly; one that runs
// already is left as it is. The clean-up of the tests that stop it: whatever a test did,
// the server runs afterwards.
void StartDatabaseService();

// True when the local database service runs, as its init script says.
bool DatabaseServiceRuns();

}  // namespace krv::test
