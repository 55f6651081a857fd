// BDAdmin's kind: the connection to the admin database. It attaches through the client
// library as the configured user, parses every statement in the configured SQL dialect
// and runs each statement in a transaction of its own (read committed, newest record
// version, waiting on locks) that is committed when the statement ends. Statements are
// sent verbatim; nothing is bound.
#pragma once

#include <memory>
#include <string>

#include "server/FbClient.h"
#include "server/RowSet.h"

namespace krv {

class TDatabaseConnection {
public:
    explicit TDatabaseConnection(std::shared_ptr<const FbClient> client);
    ~TDatabaseConnection();
    TDatabaseConnection(const TDatabaseConnection&) = delete;
    TDatabaseConnection& operator=(const TDatabaseConnection&) = delete;

    // Settings, read when the connection is opened.
    std::string DatabaseName;  // "server:path"; a name without a server is refused
    std::string UserName;
    std::string Password;
    int SQLDialect = 3;  // the dialect in which the server parses the statements
    // Attach without running the database's connect and disconnect triggers (for
    // SYSDBA, when the attachment must leave the database as it found it).
    bool NoDatabaseTriggers = false;

    bool Connected() const;
    // Connects; nothing happens when connected already. Raises KrvError with the
    // server's message when the attachment fails.
    void Open();
    // Disconnects; nothing happens when not connected. Never raises: no transaction
    // outlives its statement, so a failed detachment leaves nothing behind (it happens
    // when the server or the network has already dropped the attachment).
    void Close();

    // Runs one statement; with `readRows`, every row it returns is read before the
    // transaction is committed. Raises KrvError with the server's message on failure,
    // after rolling the transaction back.
    RowSet Execute(const std::string& sql, bool readRows);

    // Creates an empty database through the server ("server:path") in the SQL dialect
    // and with the page size given. Raises KrvError with the server's message.
    static void CreateDatabase(const std::shared_ptr<const FbClient>& client,
                               const std::string& databaseName, const std::string& user,
                               const std::string& password, int pageSize, int dialect);

    // A text between quotes, each quote inside doubled: a literal between ' and ', or a
    // quoted identifier (dialect 3) between " and ".
    static std::string Quoted(const std::string& text, char quote);

private:
    struct Attachment;
    std::shared_ptr<const FbClient> client_;
    std::unique_ptr<Attachment> attachment_;
};

}  // namespace krv
