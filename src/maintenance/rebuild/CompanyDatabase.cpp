// A company database through the database server: see CompanyDatabase.h.
#include "maintenance/rebuild/CompanyDatabase.h"

#include "base/KrvError.h"
#include "maintenance/pass/MaintenanceSql.h"
#include "server/ServiceBuffers.h"
#include "server/TDatabaseConnection.h"
#include "server/TDatabaseServiceRequest.h"
#include "settings/TextRoutines.h"

namespace krv {

namespace {

// Every service request and connection below goes to the database server on this machine as this
// user, with the password given to the constructor.
constexpr const char* kServer = "localhost";
constexpr const char* kUser = "SYSDBA";

}  // namespace

CompanyDatabase::CompanyDatabase(std::shared_ptr<const FbClient> client, std::string password)
    : client_(std::move(client)), password_(std::move(password)) {}

// Attaches to the service manager, starts the request and collects its output line by line until
// the server reports the output finished, then detaches. On any failure it still tries to detach,
// and it rethrows the first error.
std::vector<std::string> CompanyDatabase::run(const std::string& request) {
    TDatabaseServiceRequest service(client_);
    service.ServerName = kServer;
    service.Protocol = ServiceProtocol::TCP;
    service.Params = {std::string("user_name=") + kUser, "password=" + password_};
    service.Request = request;
    std::vector<std::string> lines;
    try {
        service.SetActive(true);
        service.ServiceStart();
        while (!service.OutputFinished()) {
            std::string line = service.ReadOutputLine();
            // Blank output lines are dropped, so callers such as ParseHeader only see lines with
            // text.
            if (!line.empty()) {
                lines.push_back(std::move(line));
            }
        }
        service.SetActive(false);
    } catch (...) {
        // Errors from this detach are swallowed so that the rethrow below carries the error that
        // broke the request, not the one from cleaning up.
        try {
            service.SetActive(false);
        } catch (...) {
        }
        throw;
    }
    return lines;
}

// Only attaches and detaches, and starts no request, so any failure comes from SetActive itself.
void CompanyDatabase::ServerAnswers() {
    TDatabaseServiceRequest service(client_);
    service.ServerName = kServer;
    service.Protocol = ServiceProtocol::TCP;
    service.Params = {std::string("user_name=") + kUser, "password=" + password_};
    service.SetActive(true);
    service.SetActive(false);
}

void CompanyDatabase::Shutdown(const std::string& path) {
    // The server's output is collected by run and thrown away.
    run(ShutdownStartRequest(path, DatabaseMode::Full, 0));
}

bool CompanyDatabase::BringOnline(const std::string& path) {
    // The server refuses to bring online a database that is online.
    if (!Header(path).shutDown) {
        // The header is read first, so an unreadable header raises here before any online request
        // is sent.
        return false;
    }
    run(OnlineStartRequest(path, DatabaseMode::Normal));
    return true;
}

DatabaseHeader CompanyDatabase::Header(const std::string& path) {
    const DatabaseHeader header = ParseHeader(run(HeaderStatisticsStartRequest(path)));
    // A zero means the output had no "Next transaction" line or its number would not parse, for
    // example empty output, so the header counts as unreadable.
    if (header.nextTransaction == 0) {
        throw KrvError("No se pudo leer la cabecera de " + path);
    }
    return header;
}

DatabaseHeader CompanyDatabase::ParseHeader(const std::vector<std::string>& lines) {
    DatabaseHeader header;
    for (const std::string& raw : lines) {
        const std::string line = TrimBlanks(raw);
        // rfind with position 0 is a prefix test. substr(16) skips exactly the 16 characters of
        // "Next transaction", so "Next transaction 1234" yields 1234.
        if (line.rfind("Next transaction", 0) == 0) {
            const std::string number = TrimBlanks(line.substr(16));
            try {
                header.nextTransaction = std::stoull(number);
            } catch (const std::exception&) {
                header.nextTransaction = 0;
            }
        } else if (line.rfind("Attributes", 0) == 0) {
            // substr(10) skips the 10 characters of "Attributes". If several such lines appear,
            // the last one wins.
            header.attributes = TrimBlanks(line.substr(10));
            // For "force write, full shutdown" this is true. Any attribute text mentioning
            // maintenance counts as shut down as well.
            header.shutDown = header.attributes.find("shutdown") != std::string::npos ||
                              header.attributes.find("maintenance") != std::string::npos;
        }
    }
    return header;
}

std::vector<std::string> CompanyDatabase::Views(const std::string& path) {
    TDatabaseConnection connection(client_);
    connection.DatabaseName = std::string(kServer) + ":" + path;
    connection.UserName = kUser;
    connection.Password = password_;
    connection.SQLDialect = 3;
    // Database triggers are switched off, so opening the database runs none of its connect
    // triggers.
    connection.NoDatabaseTriggers = true;
    connection.Open();
    std::vector<std::string> views;
    for (const auto& row : connection.Execute(MaintenanceSql::kViewsQuery, true).rows) {
        views.push_back(row.at(0).AsString());
    }
    connection.Close();
    return views;
}

void CompanyDatabase::CreatePlaceholder(const std::string& path) {
    TDatabaseConnection::CreateDatabase(client_, std::string(kServer) + ":" + path, kUser,
                                        password_, 4096, 3);
    // Shut down right after creation, so the empty database refuses ordinary use while it stands
    // in for the company's database.
    Shutdown(path);
}

std::string CompanyDatabase::FirstDifference(const TableRows& original, const TableRows& restored) {
    // std::map iterates in table-name order, so the first difference reported is the
    // alphabetically first. For original {ASIENTOS: 200} and restored {ASIENTOS: 199}, the result
    // is "ASIENTOS: 200 / 199". A table missing from the restored database gives "ASIENTOS: 200 /
    // -".
    for (const auto& [table, rows] : original) {
        const auto found = restored.find(table);
        if (found == restored.end()) {
            return table + ": " + std::to_string(rows) + " / -";
        }
        if (found->second != rows) {
            return table + ": " + std::to_string(rows) + " / " + std::to_string(found->second);
        }
    }
    // Only tables that exist in the restored database alone remain to be found here, reported as
    // "T: - / 5".
    for (const auto& [table, rows] : restored) {
        if (original.find(table) == original.end()) {
            return table + ": - / " + std::to_string(rows);
        }
    }
    return {};
}

}  // namespace krv
