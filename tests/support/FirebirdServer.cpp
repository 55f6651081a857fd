// Login, folders, databases and the service for the tests against the real server.
#include "support/FirebirdServer.h"

#include <pwd.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <stdexcept>

#include "base/KrvError.h"
#include "server/FbApi.h"
#include "server/FbHandles.h"

namespace krv::test {

// A non-empty ISC_PASSWORD wins, and an empty one counts as unset. Otherwise the first file line
// beginning ISC_PASSWORD= gives the value, with one pair of enclosing double quotes removed:
// ISC_PASSWORD="x y" gives x y.
std::string ServerPassword() {
    if (const char* password = std::getenv("ISC_PASSWORD"); password != nullptr && *password) {
        return password;
    }
    // A file that cannot be opened just yields no lines, so the search falls through to the
    // exception.
    std::ifstream file("/etc/firebird/3.0/SYSDBA.password");
    std::string line;
    while (std::getline(file, line)) {
        const std::string key = "ISC_PASSWORD=";
        if (line.rfind(key, 0) == 0) {
            std::string value = line.substr(key.size());
            // The size check keeps a lone quote character from being treated as a pair.
            if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
                value = value.substr(1, value.size() - 2);
            }
            return value;
        }
    }
    throw std::runtime_error(
        "No SYSDBA password: source scripts/firebird-env.sh (ISC_PASSWORD) before the tests");
}

// Opens the folder to every user so the server's own account can create database files in it. The
// chmod result is not checked.
ServerFolder::ServerFolder() {
    ::chmod(path().c_str(), 0777);
}

void CreateDatabase(const std::shared_ptr<const FbClient>& client, const std::string& path,
                    const std::vector<std::string>& statements) {
    // The database file is made by the server process through "localhost:" and not by the test
    // itself.
    TDatabaseConnection::CreateDatabase(client, "localhost:" + path, "SYSDBA", ServerPassword(),
                                        4096, 1);

    TDatabaseConnection connection(client);
    ConnectTo(connection, path);
    for (const std::string& statement : statements) {
        // Statements run with false here; RowsOf passes true to get the rows back.
        connection.Execute(statement, false);
    }
}

void ConnectTo(TDatabaseConnection& connection, const std::string& path) {
    connection.DatabaseName = "localhost:" + path;
    connection.UserName = "SYSDBA";
    connection.Password = ServerPassword();
    connection.SQLDialect = 1;
    connection.Open();
}

std::vector<std::string> RowsOf(TDatabaseConnection& connection, const std::string& sql) {
    const RowSet result = connection.Execute(sql, true);
    std::vector<std::string> rows;
    for (const auto& row : result.rows) {
        std::string text;
        for (std::size_t i = 0; i < row.size(); ++i) {
            // Fields are joined with "|" and a null is written "<null>": a row of 1, null and a
            // gives 1|<null>|a.
            text += (i > 0 ? "|" : "") + (row[i].IsNull() ? "<null>" : row[i].AsString());
        }
        rows.push_back(text);
    }
    return rows;
}

unsigned ServerUserId() {
    // Looks up the account named firebird and throws when the machine has none.
    const passwd* account = ::getpwnam("firebird");
    if (account == nullptr) {
        throw std::runtime_error("no user firebird");
    }
    return account->pw_uid;
}

void StartDatabaseService() {
    // The script's exit status is ignored, and all of its output is discarded.
    std::system((std::string(kServiceScript) + " start >/dev/null 2>&1").c_str());
}

bool DatabaseServiceRuns() {
    // The service counts as running only when the status call exits with 0.
    return std::system((std::string(kServiceScript) + " status >/dev/null 2>&1").c_str()) == 0;
}

}  // namespace krv::test
