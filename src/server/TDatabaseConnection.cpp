// The admin connection: attachment, detachment and one statement at a time.
#include "server/TDatabaseConnection.h"

#include "base/KrvError.h"
#include "server/DsqlStatement.h"
#include "server/FbApi.h"
#include "server/FbHandles.h"
#include "server/FirebirdText.h"

namespace krv {

// Exists only while connected: the database handle and the dialect fixed at Open, which Execute
// uses even if SQLDialect changes afterwards.
struct TDatabaseConnection::Attachment {
    explicit Attachment(const FbApi& api) : handle(api) {}
    DatabaseHandle handle;
    unsigned short dialect = 3;
};

namespace {

// Appends one parameter as its code, one length byte and the bytes. The length must fit in that
// byte, so a value of 256 bytes or more throws, with the parameter's name added to the message.
void putText(std::string& buffer, char code, const std::string& name, const std::string& value) {
    if (value.size() > 255) {
        throw KrvError(FirebirdText::kServiceParameterTooLong + name);
    }
    buffer += code;
    buffer += static_cast<char>(value.size());
    buffer += value;
}

// The login and dialect of the attachment; no role, no character set: texts arrive as
// the server keeps them (a database path is a file name's bytes), each in its column's
// declared set, which the statement reads with it (FieldValue::AsShownText).
std::string attachParameters(const std::string& user, const std::string& password, int dialect,
                             bool noTriggers) {
    std::string buffer(1, static_cast<char>(isc_dpb_version1));
    putText(buffer, isc_dpb_user_name, "user_name", user);
    putText(buffer, isc_dpb_password, "password", password);
    // The dialect goes as a 4-byte integer, lowest byte first: dialect 3 becomes the length 4,
    // then the bytes 3, 0, 0, 0.
    buffer += static_cast<char>(isc_dpb_sql_dialect);
    buffer += static_cast<char>(4);
    for (int shift = 0; shift < 32; shift += 8) {
        buffer += static_cast<char>((static_cast<unsigned>(dialect) >> shift) & 0xFF);
    }
    // The no-triggers flag is a parameter of length 1 whose single byte is 1; when the flag is
    // off, the tag is left out entirely.
    if (noTriggers) {
        buffer += static_cast<char>(isc_dpb_no_db_triggers);
        buffer += static_cast<char>(1);
        buffer += static_cast<char>(1);
    }
    return buffer;
}

// "server:path" or "server/port:path" with a server: never a bare path or ":path".
bool namesServer(const std::string& name) {
    // Needs a colon that is not the first character, in a name that does not start with '/'.
    // "srv:/data/a.fdb" passes, while "/data/a.fdb" (no colon) and ":a.fdb" (colon at 0) fail.
    const std::size_t colon = name.find(':');
    return colon != std::string::npos && colon > 0 && name.front() != '/';
}

}  // namespace

TDatabaseConnection::TDatabaseConnection(std::shared_ptr<const FbClient> client)
    : client_(std::move(client)) {}

TDatabaseConnection::~TDatabaseConnection() = default;

bool TDatabaseConnection::Connected() const {
    return attachment_ != nullptr;
}

void TDatabaseConnection::Open() {
    // When already connected, the settings are not read again, so changes to them take effect only
    // after Close and Open.
    if (attachment_) {
        return;
    }
    if (!namesServer(DatabaseName)) {
        throw KrvError(FirebirdText::kNoServerInName + DatabaseName);
    }
    const FbApi& api = client_->api();
    const std::string parameters =
        attachParameters(UserName, Password, SQLDialect, NoDatabaseTriggers);
    // The attachment is built before the call so that the handle has an owner. If the attach
    // fails, RaiseServerError throws, the local object is dropped and attachment_ stays null,
    // leaving Connected false.
    auto attachment = std::make_unique<Attachment>(api);
    attachment->dialect = static_cast<unsigned short>(SQLDialect);
    StatusVector status;
    api.isc_attach_database(status.get(), 0, DatabaseName.c_str(), attachment->handle.out(),
                            static_cast<short>(parameters.size()), parameters.data());
    if (status.failed()) {
        RaiseServerError(api, status);
    }
    attachment_ = std::move(attachment);
}

// Dropping the Attachment is the whole disconnection; afterwards Connected is false.
void TDatabaseConnection::Close() {
    attachment_.reset();
}

RowSet TDatabaseConnection::Execute(const std::string& sql, bool readRows) {
    if (!attachment_) {
        throw KrvError(FirebirdText::kNotConnected);
    }
    return RunStatement(client_->api(), attachment_->handle, sql, attachment_->dialect, readRows);
}

// Each quote inside is doubled: Quoted("O'Brien", '\'') gives 'O''Brien', which the server reads
// back as O'Brien.
std::string TDatabaseConnection::Quoted(const std::string& text, char quote) {
    std::string quoted(1, quote);
    for (char c : text) {
        quoted += c;
        if (c == quote) {
            quoted += c;
        }
    }
    return quoted + quote;
}

void TDatabaseConnection::CreateDatabase(const std::shared_ptr<const FbClient>& client,
                                         const std::string& databaseName, const std::string& user,
                                         const std::string& password, int pageSize, int dialect) {
    if (!namesServer(databaseName)) {
        throw KrvError(FirebirdText::kNoServerInName + databaseName);
    }
    const FbApi& api = client->api();
    const std::string sql = "CREATE DATABASE " + Quoted(databaseName, '\'') + " USER " +
                            Quoted(user, '\'') + " PASSWORD " + Quoted(password, '\'') +
                            " PAGE_SIZE " + std::to_string(pageSize);
    // No attachment exists before CREATE DATABASE: both handles start unset, and execute_immediate
    // runs the statement with them. The page size goes into the statement text, while the dialect
    // is given only to the parser.
    DatabaseHandle database(api);
    TransactionHandle transaction(api);
    StatusVector status;
    api.isc_dsql_execute_immediate(status.get(), database.out(), transaction.out(), 0, sql.c_str(),
                                   static_cast<unsigned short>(dialect), nullptr);
    if (status.failed()) {
        RaiseServerError(api, status);
    }
}

}  // namespace krv
