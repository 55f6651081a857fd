// A company database as the rebuild handles it through the database server of this
// machine, logged in as SYSDBA: shut down so that no other attachment reaches it, brought
// back online, its header read (shut down or not, how far its transactions have got), the
// rows of its tables counted so that a restored copy can be compared with it, and an
// empty shut-down database made to stand in its place. Every error is a KrvError with the
// server's message.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "server/FbClient.h"

namespace krv {

struct DatabaseHeader {
    std::uint64_t nextTransaction = 0;
    bool shutDown = false;   // full shutdown, or single- or multi-user maintenance
    std::string attributes;  // as the server words them ("force write, full shutdown")
};

// Rows of each user table, by table name.
using TableRows = std::map<std::string, std::int64_t>;

class CompanyDatabase {
public:
    CompanyDatabase(std::shared_ptr<const FbClient> client, std::string password);

    // Full shutdown: every attachment is forced off at once (its open transactions roll
    // back) and none is taken until the database is brought online.
    void Shutdown(const std::string& path);
    // Back online for everybody; nothing happens when it is online already. True when
    // it was shut down.
    bool BringOnline(const std::string& path);
    DatabaseHeader Header(const std::string& path);
    // Opens the database through the server (its connect triggers are not run) and names
    // its views.
    std::vector<std::string> Views(const std::string& path);
    // Creates an empty database at the path and shuts it down: whoever opens it is told
    // that the database is shut down.
    void CreatePlaceholder(const std::string& path);

    // Attaches to the server's service manager and detaches again. Raises
    // ServerUnreachable while the server does not answer, KrvError for any other refusal.
    void ServerAnswers();

    // The header as the server's statistics output words it.
    static DatabaseHeader ParseHeader(const std::vector<std::string>& lines);
    // The first difference between the rows of the original and of the restored
    // database ("ASIENTOS: 200 / 199"); empty when they hold the same tables and rows.
    static std::string FirstDifference(const TableRows& original, const TableRows& restored);

private:
    std::vector<std::string> run(const std::string& request);

    std::shared_ptr<const FbClient> client_;
    std::string password_;
};

}  // namespace krv
