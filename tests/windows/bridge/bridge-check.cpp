// A Windows program that proves the test-only fbclient.dll against the real Firebird
// server: it loads the DLL as a Windows program loads Firebird's client, calls every
// function it exports through the published C API and compares what comes back with
// what bridge.sql put in the database.
//
//   bridge-check.exe DATABASE BACKUP [LIBRARY]
//
// DATABASE is a connection string to a database made from bridge.sql ("localhost:/path"),
// BACKUP the path, as the server sees it, of a backup file the check makes, LIBRARY the
// name or path given to LoadLibraryW (fbclient.dll when not given). The login
// comes from ISC_USER and ISC_PASSWORD. Prints one line per check ("ok" or "FAIL") and
// exits 1 when any check failed, 2 when the library or an argument is missing.
#include <windows.h>

#include <ibase.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

// The types of the Windows side as the bridge's Linux side has them.
static_assert(sizeof(ISC_STATUS) == 8 && sizeof(FB_API_HANDLE) == 4 && sizeof(ISC_LONG) == 4);
// XSQLDA and XSQLVAR cross into the DLL by pointer, so their sizes and offsets here are pinned at
// compile time: a mismatch stops the build instead of shifting column data at run time.
static_assert(sizeof(ISC_QUAD) == 8 && sizeof(XSQLVAR) == 160);
static_assert(offsetof(XSQLVAR, sqldata) == 8 && offsetof(XSQLVAR, sqlind) == 16 &&
              offsetof(XSQLVAR, sqlname) == 26 && offsetof(XSQLVAR, aliasname) == 128);
// The header offsets put the first XSQLVAR at byte 24, after the header fields and their padding,
// and XSQLDA_LENGTH below depends on that.
static_assert(offsetof(XSQLDA, sqldabc) == 12 && offsetof(XSQLDA, sqln) == 16 &&
              offsetof(XSQLDA, sqld) == 18 && offsetof(XSQLDA, sqlvar) == 24);

struct Api {
    decltype(&::isc_attach_database) attach = nullptr;
    decltype(&::isc_detach_database) detach = nullptr;
    decltype(&::isc_start_transaction) start = nullptr;
    decltype(&::isc_start_multiple) startMultiple = nullptr;
    decltype(&::isc_commit_transaction) commit = nullptr;
    decltype(&::isc_rollback_transaction) rollback = nullptr;
    decltype(&::isc_dsql_allocate_statement) allocate = nullptr;
    decltype(&::isc_dsql_prepare) prepare = nullptr;
    decltype(&::isc_dsql_describe) describe = nullptr;
    decltype(&::isc_dsql_execute) execute = nullptr;
    decltype(&::isc_dsql_execute_immediate) executeImmediate = nullptr;
    decltype(&::isc_dsql_fetch) fetch = nullptr;
    decltype(&::isc_dsql_free_statement) freeStatement = nullptr;
    decltype(&::isc_open_blob2) openBlob = nullptr;
    decltype(&::isc_get_segment) getSegment = nullptr;
    decltype(&::isc_close_blob) closeBlob = nullptr;
    decltype(&::isc_service_attach) serviceAttach = nullptr;
    decltype(&::isc_service_detach) serviceDetach = nullptr;
    decltype(&::isc_service_start) serviceStart = nullptr;
    decltype(&::isc_service_query) serviceQuery = nullptr;
    decltype(&::fb_interpret) interpret = nullptr;
};
// Global because every helper and the thread procedure in checkThreads call through it; it is
// written once in loadLibrary, before any thread starts, and only read after that.
Api api;

// Atomic because the threads of checkThreads reach check through succeeded at the same time; main
// also adds to it directly.
std::atomic<int> failures{0};

// A file of the server's (a Unix path) as a Windows program names it: on the prefix's
// drive Z:, which the bridge hands back to the server as the Unix path.
std::string drivePath(const std::string& unixPath) {
    // Example: "/tmp/db.fdb" becomes "Z:\tmp\db.fdb"; only the slashes change.
    std::string path = "Z:" + unixPath;
    for (char& c : path) {
        c = c == '/' ? '\\' : c;
    }
    return path;
}

// Flushing after each line keeps the results already printed even if a later client call brings
// the process down.
void check(bool good, const std::string& what) {
    std::printf("%s: %s\n", good ? "ok" : "FAIL", what.c_str());
    std::fflush(stdout);
    if (!good) {
        ++failures;
    }
}

// The message lines of a failed call, joined by " / ".
std::string message(const ISC_STATUS* status) {
    std::string text;
    char line[512];
    const ISC_STATUS* cursor = status;
    // fb_interpret writes one message into line, moves cursor past that message's part of the
    // status vector and returns its length, so the loop ends when it returns 0 at the vector's
    // end.
    while (api.interpret(line, sizeof line, &cursor) > 0) {
        text += (text.empty() ? "" : " / ") + std::string(line);
    }
    return text;
}

// True when the call succeeded; otherwise a failed check with the server's message.
bool succeeded(const ISC_STATUS* status, const std::string& what) {
    // A failed call leaves isc_arg_gds (1) in element 0 and the error code in element 1. Callers
    // zero the array first, so a call that wrote nothing counts as a success.
    if (status[0] == 1 && status[1] != 0) {
        check(false, what + ": " + message(status));
        return false;
    }
    return true;
}

std::string environment(const char* name) {
    char value[256];
    DWORD length = GetEnvironmentVariableA(name, value, sizeof value);
    // GetEnvironmentVariableA returns 0 when the variable is unset and the needed size when the
    // buffer is too small, so a missing value and one of 256 or more characters both give an empty
    // string.
    return length > 0 && length < sizeof value ? std::string(value, length) : std::string();
}

// A parameter buffer: a version byte, then items of a tag, a one-byte length, the text.
std::string parameters(char version, std::initializer_list<std::pair<char, std::string>> items) {
    // Each item gets a single length byte, so every text must be shorter than 256 bytes. Example:
    // version 1, tag 28, "sysdba" gives 1, 28, 6, then the six letters.
    std::string buffer(1, version);
    for (const auto& [tag, text] : items) {
        buffer += tag;
        buffer += static_cast<char>(text.size());
        buffer += text;
    }
    return buffer;
}

isc_db_handle attach(const std::string& database) {
    const std::string dpb =
        parameters(isc_dpb_version1, {{isc_dpb_user_name, environment("ISC_USER")},
                                      {isc_dpb_password, environment("ISC_PASSWORD")}});
    ISC_STATUS_ARRAY status{};
    isc_db_handle handle = 0;
    // The 0 length tells the API that the name is null-terminated. The handle starts at 0, as a
    // new attachment requires.
    api.attach(status, 0, database.c_str(), &handle, static_cast<short>(dpb.size()), dpb.data());
    // 0 means no attachment, and every caller tests for it; the failure has already been counted
    // by succeeded.
    return succeeded(status, "attach " + database) ? handle : 0;
}

void detach(isc_db_handle& handle) {
    ISC_STATUS_ARRAY status{};
    // A 0 handle is skipped, so callers may pass the result of a failed attach without checking
    // it. The handle goes by reference so the API can update the caller's variable.
    if (handle != 0) {
        api.detach(status, &handle);
        succeeded(status, "detach");
    }
}

// Read-write, read committed with record versions, waiting on lock conflicts: the mode of every
// transaction startTransaction starts.
const char kWriteTransaction[] = {isc_tpb_version3, isc_tpb_write, isc_tpb_read_committed,
                                  isc_tpb_rec_version, isc_tpb_wait};

isc_tr_handle startTransaction(isc_db_handle& database) {
    ISC_STATUS_ARRAY status{};
    isc_tr_handle transaction = 0;
    // isc_start_transaction is variadic: a count of 1 followed by one triple of database pointer,
    // parameter length and parameter block.
    api.start(status, &transaction, 1, &database,
              static_cast<unsigned short>(sizeof kWriteTransaction), kWriteTransaction);
    return succeeded(status, "start a transaction") ? transaction : 0;
}

void endTransaction(isc_tr_handle& transaction, bool keep) {
    ISC_STATUS_ARRAY status{};
    if (transaction != 0) {
        (keep ? api.commit : api.rollback)(status, &transaction);
        // keep chooses commit or rollback. Most checks roll back, so the database keeps
        // bridge.sql's rows; only checkExecuteImmediate's second case commits.
        succeeded(status, keep ? "commit" : "rollback");
    }
}

// The output area of a statement: an XSQLDA with room for the columns and their data.
class Output {
public:
    // XSQLDA_LENGTH(columns) is the header plus one XSQLVAR per column. sqln tells prepare and
    // describe how many slots exist; they set sqld to the real column count.
    explicit Output(short columns) : memory_(XSQLDA_LENGTH(columns)) {
        area()->version = SQLDA_VERSION1;
        area()->sqln = columns;
    }
    XSQLDA* area() { return reinterpret_cast<XSQLDA*>(memory_.data()); }
    // Gives every described column a buffer and a null flag.
    void bind() {
        // Must run after prepare or describe has set sqld, sqltype and sqllen. Each buffer has two
        // spare bytes for a VARCHAR's length prefix; other types leave them unused. The pointers
        // written into the XSQLVARs point into data_ and nulls_, which are not resized again until
        // the next bind.
        data_.assign(area()->sqld, {});
        nulls_.assign(area()->sqld, 0);
        for (short i = 0; i < area()->sqld; ++i) {
            XSQLVAR& column = area()->sqlvar[i];
            data_[i].assign(column.sqllen + sizeof(short), 0);
            column.sqldata = data_[i].data();
            column.sqlind = &nulls_[i];
            // The low bit of sqltype asks for a null flag, so the fetch reports NULL through
            // sqlind rather than failing on a NULL value.
            column.sqltype |= 1;
        }
    }
    // A negative sqlind marks NULL. The flag is meaningful only after bind and a successful fetch.
    bool isNull(int i) { return nulls_[i] < 0; }
    template <typename T>
    T value(int i) {
        T result;
        // memcpy reads the raw column bytes without assuming the buffer is aligned for T. The
        // caller picks T from sqltype; value<short> on a VARCHAR column reads its length prefix.
        std::memcpy(&result, area()->sqlvar[i].sqldata, sizeof result);
        return result;
    }
    std::string text(int i) {
        XSQLVAR& column = area()->sqlvar[i];
        // The nullable bit is masked off before the type test. Example: "Ana" in a VARCHAR column
        // is stored as the length 3 and then the three bytes, and only those three are returned.
        // Any other type returns all sqllen bytes.
        if ((column.sqltype & ~1) == SQL_VARYING) {
            return std::string(column.sqldata + sizeof(short), value<short>(i));
        }
        return std::string(column.sqldata, column.sqllen);
    }

private:
    std::vector<char> memory_;
    std::vector<std::vector<char>> data_;
    std::vector<short> nulls_;
};

// A prepared select whose columns are described (with a second call when the first
// output area was too small, as a client that does not know the columns does).
struct Select {
    isc_stmt_handle statement = 0;
    // One slot covers the single column of selectNumber's queries; wider selects go through the
    // describe path in the constructor.
    Output output{1};
    bool ready = false;

    // ready becomes true only when allocate, prepare, the optional describe and execute all
    // succeed. An early return leaves it false, and the destructor still frees a statement that
    // was allocated.
    Select(isc_db_handle& database, isc_tr_handle& transaction, const std::string& sql) {
        ISC_STATUS_ARRAY status{};
        api.allocate(status, &database, &statement);
        if (!succeeded(status, "allocate a statement")) {
            return;
        }
        // Length 0 marks the SQL text as null-terminated; the 1 is the SQL dialect. Prepare also
        // describes the output into the one-slot area.
        api.prepare(status, &transaction, &statement, 0, sql.c_str(), 1, output.area());
        if (!succeeded(status, "prepare " + sql)) {
            return;
        }
        const short columns = output.area()->sqld;
        // Example: checkSelect's query has 5 columns, more than the 1 slot, so a 5-slot area
        // replaces the first one and describe fills it.
        if (columns > output.area()->sqln) {
            // bind has not run yet, so no XSQLVAR pointer refers to the area being replaced.
            output = Output(columns);
            api.describe(status, &statement, SQLDA_VERSION1, output.area());
            if (!succeeded(status, "describe " + sql)) {
                return;
            }
        }
        output.bind();
        // No input area, since the shown selects take no parameters; this opens the cursor and
        // next reads the rows.
        api.execute(status, &transaction, &statement, SQLDA_VERSION1, nullptr);
        ready = succeeded(status, "execute " + sql);
    }
    // True while a row came; false at the end or on an error.
    bool next() {
        ISC_STATUS_ARRAY status{};
        const ISC_STATUS result = api.fetch(status, &statement, SQLDA_VERSION1, output.area());
        // The end of the cursor shows as a return value of 100, not as an error in the status
        // vector, so it is tested before succeeded.
        if (result == 100) {
            return false;
        }
        return succeeded(status, "fetch");
    }
    ~Select() {
        ISC_STATUS_ARRAY status{};
        if (statement != 0) {
            // DSQL_drop releases the statement handle itself, not just its cursor.
            api.freeStatement(status, &statement, DSQL_drop);
            succeeded(status, "free a statement");
        }
    }
};

// The first column of a one-row, one-integer select; -1 when it did not answer.
long long selectNumber(isc_db_handle& database, isc_tr_handle& transaction,
                       const std::string& sql) {
    Select select(database, transaction, sql);
    // -1 covers a failed prepare or execute, no row and a NULL. The counts and codes compared
    // against are never negative, so -1 and -2 always fail those checks.
    if (!select.ready || !select.next() || select.output.isNull(0)) {
        return -1;
    }
    const XSQLVAR& column = select.output.area()->sqlvar[0];
    // The nullable bit that bind set is masked off; any type other than the three integer types
    // gives -2.
    switch (column.sqltype & ~1) {
        case SQL_SHORT:
            return select.output.value<short>(0);
        case SQL_LONG:
            return select.output.value<ISC_LONG>(0);
        case SQL_INT64:
            return select.output.value<ISC_INT64>(0);
        default:
            return -2;
    }
}

// bufferLength is the largest segment asked for each time. segments returns how many reads brought
// data. Example: 3000 bytes read 7 at a time take at least 429 reads.
std::string readBlob(isc_db_handle& database, isc_tr_handle& transaction, ISC_QUAD id,
                     unsigned short bufferLength, int& segments) {
    ISC_STATUS_ARRAY status{};
    isc_blob_handle blob = 0;
    // A zero-length, null blob parameter block opens the blob without any filter.
    api.openBlob(status, &database, &transaction, &blob, &id, 0, nullptr);
    if (!succeeded(status, "open a blob")) {
        return {};
    }
    std::string text;
    std::vector<char> buffer(bufferLength);
    segments = 0;
    for (;;) {
        unsigned short length = 0;
        api.getSegment(status, &blob, &length, bufferLength, buffer.data());
        // isc_segment means the stored segment was longer than the buffer: the bytes that came are
        // still data, so only isc_segstr_eof and other errors end the loop.
        if (status[1] == isc_segstr_eof) {
            break;
        }
        if (status[1] != 0 && status[1] != isc_segment) {
            succeeded(status, "read a blob segment");
            break;
        }
        text.append(buffer.data(), length);
        // A blob of bridge.sql is a few kilobytes: more means the answers are wrong.
        if (++segments > 10000 || length > bufferLength) {
            check(false, "a blob that does not end");
            break;
        }
    }
    // The close runs even after a read error or the limit, so the blob handle is released on every
    // path after a successful open.
    api.closeBlob(status, &blob);
    succeeded(status, "close a blob");
    return text;
}

// ----------------------------------------------------------------------------- checks

bool loadLibrary(const char* name) {
    // Each byte becomes one wide character, so the name is read as single-byte text; an ASCII name
    // keeps its meaning.
    const std::wstring wide(name, name + std::strlen(name));
    HMODULE library = LoadLibraryW(wide.c_str());
    if (library == nullptr) {
        std::printf("FAIL: LoadLibraryW(%s): error %lu\n", name, GetLastError());
        return false;
    }
    wchar_t path[MAX_PATH];
    // Shows which file the Windows search order picked for the name; a path longer than MAX_PATH
    // is cut off.
    GetModuleFileNameW(library, path, MAX_PATH);
    std::printf("fbclient.dll loaded from %ls\n", path);
    struct Entry {
        const char* name;
        void** slot;
    };
    // Maps each exported name to its slot in api. The slots are written through void**, which
    // relies on function and data pointers having the same size on Windows.
    const Entry entries[] = {
        {"isc_attach_database", reinterpret_cast<void**>(&api.attach)},
        {"isc_detach_database", reinterpret_cast<void**>(&api.detach)},
        {"isc_start_transaction", reinterpret_cast<void**>(&api.start)},
        {"isc_start_multiple", reinterpret_cast<void**>(&api.startMultiple)},
        {"isc_commit_transaction", reinterpret_cast<void**>(&api.commit)},
        {"isc_rollback_transaction", reinterpret_cast<void**>(&api.rollback)},
        {"isc_dsql_allocate_statement", reinterpret_cast<void**>(&api.allocate)},
        {"isc_dsql_prepare", reinterpret_cast<void**>(&api.prepare)},
        {"isc_dsql_describe", reinterpret_cast<void**>(&api.describe)},
        {"isc_dsql_execute", reinterpret_cast<void**>(&api.execute)},
        {"isc_dsql_execute_immediate", reinterpret_cast<void**>(&api.executeImmediate)},
        {"isc_dsql_fetch", reinterpret_cast<void**>(&api.fetch)},
        {"isc_dsql_free_statement", reinterpret_cast<void**>(&api.freeStatement)},
        {"isc_open_blob2", reinterpret_cast<void**>(&api.openBlob)},
        {"isc_get_segment", reinterpret_cast<void**>(&api.getSegment)},
        {"isc_close_blob", reinterpret_cast<void**>(&api.closeBlob)},
        {"isc_service_attach", reinterpret_cast<void**>(&api.serviceAttach)},
        {"isc_service_detach", reinterpret_cast<void**>(&api.serviceDetach)},
        {"isc_service_start", reinterpret_cast<void**>(&api.serviceStart)},
        {"isc_service_query", reinterpret_cast<void**>(&api.serviceQuery)},
        {"fb_interpret", reinterpret_cast<void**>(&api.interpret)},
    };
    bool all = true;
    // The loop keeps going after a missing export, so one run reports every missing function. The
    // library is never freed, so the pointers stay valid for the whole run.
    for (const Entry& entry : entries) {
        *entry.slot = reinterpret_cast<void*>(GetProcAddress(library, entry.name));
        if (*entry.slot == nullptr) {
            check(false, std::string("GetProcAddress ") + entry.name);
            all = false;
        }
    }
    check(all, "every client function is exported");
    return all;
}

// A refused attach: the status vector and its message cross the bridge intact.
void checkRefusedAttach() {
    const std::string missing = "localhost:/nonexistent-krv-bridge/none.fdb";
    ISC_STATUS_ARRAY status{};
    isc_db_handle handle = 0;
    // Zero parameters: no login is needed for the attach to be refused.
    const ISC_STATUS result = api.attach(status, 0, missing.c_str(), &handle, 0, nullptr);
    const std::string text = message(status);
    // Four things must hold: the return value equals the error code in element 1, element 0 is
    // isc_arg_gds, the code is isc_io_error, and the handle is still 0.
    check(result == status[1] && status[0] == 1 && status[1] == isc_io_error && handle == 0,
          "a missing database is refused with isc_io_error (" + std::to_string(status[1]) + ")");
    // The file name reaches the text only as a string argument inside the status vector, so
    // finding it shows those arguments survived the call.
    check(text.find("/nonexistent-krv-bridge/none.fdb") != std::string::npos,
          "fb_interpret names the file: " + text);
}

// The variadic isc_start_transaction with two attachments, each with its own parameter
// block: every attachment's part of the transaction has the mode its block asked for.
void checkVariadicTransaction(const std::string& database) {
    // Each expected answer is read_only * 10 + isolation mode. Read-only concurrency gives 1 * 10
    // + 1 = 11; read-write read committed without record versions gives 0 * 10 + 3 = 3.
    const char readConcurrency[] = {isc_tpb_version3, isc_tpb_read, isc_tpb_concurrency,
                                    isc_tpb_nowait};
    const char writeCommitted[] = {isc_tpb_version3, isc_tpb_write, isc_tpb_read_committed,
                                   isc_tpb_no_rec_version, isc_tpb_wait};
    isc_db_handle first = attach(database);
    isc_db_handle second = attach(database);
    // If one attach failed, the other is still detached; detach skips the 0 handle.
    if (first == 0 || second == 0) {
        detach(first);
        detach(second);
        return;
    }
    ISC_STATUS_ARRAY status{};
    isc_tr_handle transaction = 0;
    // The count 2 is followed by two triples, in order: first gets readConcurrency and second gets
    // writeCommitted.
    api.start(status, &transaction, 2, &first, static_cast<unsigned short>(sizeof readConcurrency),
              readConcurrency, &second, static_cast<unsigned short>(sizeof writeCommitted),
              writeCommitted);
    if (succeeded(status, "isc_start_transaction over two attachments")) {
        struct Case {
            const char* name;
            isc_db_handle* attachment;
            long long readOnly;
            long long isolation;  // MON$ISOLATION_MODE
        };
        const Case cases[] = {
            {"read-only concurrency", &first, 1, 1},
            {"read-write read committed without record versions", &second, 0, 3},
        };
        for (const Case& c : cases) {
            const std::string mode =
                "select mon$read_only * 10 + mon$isolation_mode from "
                "mon$transactions where mon$transaction_id = "
                "current_transaction";
            // One transaction handle, queried through each attachment in turn; current_transaction
            // names that attachment's part of it.
            const long long got = selectNumber(*c.attachment, transaction, mode);
            check(got == c.readOnly * 10 + c.isolation, std::string("variadic transaction part ") +
                                                            c.name + " (" + std::to_string(got) +
                                                            ")");
        }
        endTransaction(transaction, true);
    }
    // isc_start_multiple takes the same triples as an array.
    struct TransactionDatabase {
        isc_db_handle* database;
        ISC_LONG length;
        const char* parameters;
    };
    // Only the second attachment, now with the read-only concurrency block, so the expected answer
    // is 1 * 10 + 1 = 11.
    TransactionDatabase one[] = {{&second, sizeof readConcurrency, readConcurrency}};
    api.startMultiple(status, &transaction, 1, one);
    if (succeeded(status, "isc_start_multiple")) {
        const long long got = selectNumber(second, transaction,
                                           "select mon$read_only * 10 + mon$isolation_mode from "
                                           "mon$transactions where mon$transaction_id = "
                                           "current_transaction");
        check(got == 11, "isc_start_multiple: read-only concurrency (" + std::to_string(got) + ")");
        // A read-only transaction has nothing to undo, so rolling it back only ends it.
        endTransaction(transaction, false);
    }
    detach(first);
    detach(second);
}

// The select of bridge.sql's rows: the described columns and every value, a NULL, the
// bytes of a non-ASCII name and a blob read in small segments.
void checkSelect(isc_db_handle& database) {
    // startTransaction has already reported a failure when it returns 0.
    isc_tr_handle transaction = startTransaction(database);
    if (transaction == 0) {
        return;
    }
    {
        // The Select lives in its own block, so its destructor frees the statement before
        // endTransaction ends the transaction.
        Select select(database, transaction,
                      "select id, name, amount, born, notes from people order by id");
        if (select.ready) {
            struct Column {
                const char* name;
                short type;
                short length;  // 0: not checked
            };
            // The expected description, in select order. NOTES is a blob, so its 8 bytes hold a
            // blob id, not the text.
            const Column columns[] = {{"ID", SQL_LONG, 4},
                                      {"NAME", SQL_VARYING, 40},
                                      {"AMOUNT", SQL_DOUBLE, 8},
                                      {"BORN", SQL_TIMESTAMP, 8},
                                      {"NOTES", SQL_BLOB, 8}};
            XSQLDA* area = select.output.area();
            check(area->sqld == 5, "describe: 5 columns (" + std::to_string(area->sqld) + ")");
            // Both limits apply, so a wrong column count is reported once and never indexes past
            // either array.
            for (int i = 0; i < area->sqld && i < 5; ++i) {
                const XSQLVAR& v = area->sqlvar[i];
                // sqlname is not null-terminated; sqlname_length gives the number of bytes that
                // belong to it.
                const std::string name(v.sqlname, v.sqlname_length);
                check(name == columns[i].name && (v.sqltype & ~1) == columns[i].type &&
                          v.sqllen == columns[i].length,
                      "column " + name + " type " + std::to_string(v.sqltype & ~1) + " length " +
                          std::to_string(v.sqllen));
            }
            struct Row {
                int id;
                const char* name;
                bool amountNull;
                double amount;
                bool bornNull;
                ISC_DATE date;      // days since 17 November 1858
                ISC_TIME time;      // 1/10000 s
                const char* notes;  // nullptr: NULL
            };
            // 300 repeats of 10 bytes give 3000 bytes, many times the 7-byte segments readBlob
            // asks for.
            const std::string longNotes = [] {
                std::string text;
                for (int i = 0; i < 300; ++i) {
                    text += "abcdefghij";
                }
                return text;
            }();
            // The expected rows in id order: row 2 has NULL amount, born and notes, and row 3's
            // name holds non-ASCII bytes and its notes are the 3000-byte text.
            const Row rows[] = {
                {1, "Ana", false, 12.5, false, 58850, 495300000, "short note"},
                {2, "Bruno", true, 0, true, 0, 0, nullptr},
                {3, "Zo\xc3\xab", false, -0.25, false, 51543, 0, longNotes.c_str()},
            };
            std::size_t seen = 0;
            while (select.next()) {
                Output& out = select.output;
                // Rows past the third are counted but not compared, so the final check reports any
                // extra row.
                if (seen >= std::size(rows)) {
                    ++seen;
                    continue;
                }
                const Row& row = rows[seen++];
                const std::string label = "row " + std::to_string(row.id);
                check(!out.isNull(0) && out.value<ISC_LONG>(0) == row.id, label + ": id");
                check(!out.isNull(1) && out.text(1) == row.name, label + ": name " + out.text(1));
                check(out.isNull(2) == row.amountNull &&
                          (row.amountNull || out.value<double>(2) == row.amount),
                      label + ": amount");
                // The timestamp is read even for a NULL row; the comparison uses it only when the
                // row expects a value.
                const ISC_TIMESTAMP born = out.value<ISC_TIMESTAMP>(3);
                check(out.isNull(3) == row.bornNull &&
                          (row.bornNull ||
                           (born.timestamp_date == row.date && born.timestamp_time == row.time)),
                      label + ": born " + std::to_string(born.timestamp_date) + " " +
                          std::to_string(born.timestamp_time));
                // Three cases: a NULL is expected, a value is present and read, or a value is
                // expected but the column is NULL.
                if (row.notes == nullptr) {
                    check(out.isNull(4), label + ": notes NULL");
                } else if (!out.isNull(4)) {
                    int segments = 0;
                    const std::string notes =
                        readBlob(database, transaction, out.value<ISC_QUAD>(4), 7, segments);
                    const std::size_t expected = std::strlen(row.notes);
                    // The segment count must reach at least length / 7. Example: 3000 / 7 = 428
                    // for row 3 and 10 / 7 = 1 for row 1.
                    check(notes == row.notes && static_cast<std::size_t>(segments) >= expected / 7,
                          label + ": blob of " + std::to_string(notes.size()) + " bytes in " +
                              std::to_string(segments) + " segments");
                } else {
                    check(false, label + ": notes NULL");
                }
            }
            // 3 only when exactly three rows came before next returned false, either at the end of
            // the cursor or on a fetch error.
            check(seen == std::size(rows), "fetch: " + std::to_string(seen) + " rows, then 100");
        }
    }
    endTransaction(transaction, false);
}

// isc_dsql_execute_immediate inside a transaction, undone by a rollback and kept by a
// commit.
void checkExecuteImmediate(isc_db_handle& database) {
    // The id 10 is outside bridge.sql's ids 1 to 3. The committed case leaves this row in the
    // database, and checkService expects it as the fourth row.
    const std::string insert = "insert into people (id, name) values (10, 'Immediate')";
    const std::string count = "select count(*) from people where id = 10";
    struct Case {
        bool commit;
        long long expected;
    };
    // The rollback case must come first: after the commit, the rollback case would count the
    // committed row and see 1 instead of 0.
    for (const Case c : {Case{false, 0}, Case{true, 1}}) {
        isc_tr_handle transaction = startTransaction(database);
        if (transaction == 0) {
            return;
        }
        ISC_STATUS_ARRAY status{};
        // Length 0 means null-terminated SQL, dialect 1, and no input area.
        api.executeImmediate(status, &database, &transaction, 0, insert.c_str(), 1, nullptr);
        if (!succeeded(status, "execute immediate")) {
            // A failed insert ends this transaction and skips the remaining case.
            endTransaction(transaction, false);
            return;
        }
        endTransaction(transaction, c.commit);
        // A new transaction, started after the first one ended, counts only what was committed. If
        // it fails to start, selectNumber returns -1 and the check fails.
        isc_tr_handle reader = startTransaction(database);
        const long long got = selectNumber(database, reader, count);
        endTransaction(reader, false);
        check(got == c.expected, std::string("execute immediate then ") +
                                     (c.commit ? "commit" : "rollback") + ": " +
                                     std::to_string(got) + " row");
    }
}

// The lines a service request writes, one isc_info_svc_line at a time, until the empty
// line that ends them.
std::vector<std::string> serviceLines(isc_svc_handle& service) {
    std::vector<std::string> lines;
    // Each query asks for one line. The answer holds the item tag, a two-byte little-endian
    // length, then the text.
    const char items[] = {isc_info_svc_line};
    for (;;) {
        char answer[1024];
        ISC_STATUS_ARRAY status{};
        // No send items and no timeout block: only the receive item is passed.
        api.serviceQuery(status, &service, nullptr, 0, nullptr, sizeof items, items, sizeof answer,
                         answer);
        if (!succeeded(status, "isc_service_query") || answer[0] != isc_info_svc_line) {
            break;
        }
        // Little-endian: bytes 0x2a then 0x00 give 42.
        const auto length =
            static_cast<unsigned char>(answer[1]) | static_cast<unsigned char>(answer[2]) << 8;
        // The empty line ends the service's output.
        if (length == 0) {
            break;
        }
        lines.emplace_back(answer + 3, length);
        // A backup of bridge.sql's database writes about fifty lines.
        if (lines.size() > 100000) {
            check(false, "service output that does not end");
            break;
        }
    }
    return lines;
}

void checkService(const std::string& database, const std::string& backup) {
    // A service parameter block starts with two version bytes, then the login items.
    std::string login{static_cast<char>(isc_spb_version),
                      static_cast<char>(isc_spb_current_version)};
    for (const auto& [tag, text] :
         {std::pair<char, std::string>{isc_spb_user_name, environment("ISC_USER")},
          {isc_spb_password, environment("ISC_PASSWORD")}}) {
        login += tag;
        login += static_cast<char>(text.size());
        login += text;
    }
    // The service manager of the server this program connects to.
    const std::string name = "localhost:service_mgr";
    ISC_STATUS_ARRAY status{};
    isc_svc_handle service = 0;
    api.serviceAttach(status, static_cast<unsigned short>(name.size()), name.c_str(), &service,
                      static_cast<unsigned short>(login.size()), login.data());
    if (!succeeded(status, "isc_service_attach")) {
        return;
    }
    {
        const char items[] = {isc_info_svc_server_version};
        char answer[256];
        api.serviceQuery(status, &service, nullptr, 0, nullptr, sizeof items, items, sizeof answer,
                         answer);
        if (succeeded(status, "query the server version")) {
            // Same layout as a line: the tag, a two-byte little-endian length, then the version
            // text that must contain "-V3.0".
            const auto length =
                static_cast<unsigned char>(answer[1]) | static_cast<unsigned char>(answer[2]) << 8;
            const std::string version(answer + 3, length);
            check(answer[0] == isc_info_svc_server_version &&
                      version.find("-V3.0") != std::string::npos,
                  "server version " + version);
        }
    }
    // The backup of the database, then its restore into a new one beside the backup file,
    // each with verbose output. The backup names the server's paths, without the
    // "localhost:"; the restore names the same files by their drive paths, as a Windows
    // program that resolved them does.
    const std::string path = database.substr(database.find(':') + 1);
    // Everything up to the last slash of the backup path plus the new name: "/tmp/b.fbk" gives
    // "/tmp/bridge-restored.fdb".
    const std::string restored = backup.substr(0, backup.rfind('/') + 1) + "bridge-restored.fdb";
    struct Request {
        const char* name;
        char action;
        std::vector<std::pair<char, std::string>> paths;
        std::uint32_t options;
        // Lines the output must have; the table has four rows: bridge.sql's three and the
        // one committed above.
        std::vector<const char*> lines;
        std::string file;  // made by the request
    };
    const Request requests[] = {
        {"backup",
         isc_action_svc_backup,
         {{isc_spb_dbname, path}, {isc_spb_bkp_file, backup}},
         0,
         {"writing data for table PEOPLE", "gbak:4 records written",
          "gbak:closing file, committing, and finishing"},
         backup},
        {"restore",
         isc_action_svc_restore,
         {{isc_spb_bkp_file, drivePath(backup)}, {isc_spb_dbname, drivePath(restored)}},
         isc_spb_res_create,
         {"restoring data for table PEOPLE", "gbak:   4 records restored",
          "gbak:finishing, closing, and going home"},
         restored},
    };
    for (const Request& r : requests) {
        // An action block is the action byte, then items with two-byte little-endian lengths (the
        // login used one-byte lengths), then the options as four little-endian bytes, then the
        // verbose flag with no value.
        std::string request(1, r.action);
        for (const auto& [tag, text] : r.paths) {
            request += tag;
            // Example: a 300-byte path is written as the bytes 0x2c then 0x01.
            request += static_cast<char>(text.size() & 0xff);
            request += static_cast<char>(text.size() >> 8);
            request += text;
        }
        request += static_cast<char>(isc_spb_options);
        // Backup passes options 0; the restore passes isc_spb_res_create, asking for a new
        // database.
        for (int shift = 0; shift < 32; shift += 8) {
            request += static_cast<char>(r.options >> shift & 0xff);
        }
        request += static_cast<char>(isc_spb_verbose);
        api.serviceStart(status, &service, nullptr, static_cast<unsigned short>(request.size()),
                         request.data());
        // A failed start skips the output and file checks of this request only; the loop goes on
        // to the next request.
        if (!succeeded(status, std::string("isc_service_start of a verbose ") + r.name)) {
            continue;
        }
        // serviceLines reads until the empty line, so each request's output has been read in full
        // before the next request starts.
        const std::vector<std::string> lines = serviceLines(service);
        std::printf("%s: %zu lines, the last: %s\n", r.name, lines.size(),
                    lines.empty() ? "" : lines.back().c_str());
        // An expected text counts as found when it appears anywhere in any line.
        for (const char* expected : r.lines) {
            bool found = false;
            for (const std::string& line : lines) {
                found = found || line.find(expected) != std::string::npos;
            }
            check(found, std::string(r.name) + " output has \"" + expected + "\"");
        }
        // The server's file, seen through the prefix's drive Z:.
        std::wstring file = L"Z:";
        // Built like drivePath, but wide. Casting through unsigned char maps bytes of 0x80 and
        // above to 0x80 to 0xFF instead of sign-extending them.
        for (char c : r.file) {
            file += c == '/' ? L'\\' : static_cast<wchar_t>(static_cast<unsigned char>(c));
        }
        WIN32_FILE_ATTRIBUTE_DATA data{};
        // A nonzero return means the file was found. The size test uses both halves, although the
        // message prints only the low one.
        const bool exists = GetFileAttributesExW(file.c_str(), GetFileExInfoStandard, &data);
        check(exists && (data.nFileSizeLow != 0 || data.nFileSizeHigh != 0),
              std::string("the ") + r.name + "'s file exists and is not empty (" +
                  std::to_string(data.nFileSizeLow) + " bytes)");
    }
    // The restored copy is attached by its drive path. Its 4 rows are bridge.sql's three plus the
    // one checkExecuteImmediate committed.
    isc_db_handle copy = attach("localhost:" + drivePath(restored));
    if (copy != 0) {
        isc_tr_handle transaction = startTransaction(copy);
        const long long rows = selectNumber(copy, transaction, "select count(*) from people");
        endTransaction(transaction, false);
        check(rows == 4, "the restored database has the 4 rows (" + std::to_string(rows) + ")");
        detach(copy);
    }
    api.serviceDetach(status, &service);
    succeeded(status, "isc_service_detach");
}

// CREATE DATABASE through isc_dsql_execute_immediate, the database named by its drive
// path; the server makes it at the Unix path.
void checkCreateDatabase(const std::string& backup) {
    // The new database goes beside the backup file, built the same way as the restore's path.
    const std::string created = backup.substr(0, backup.rfind('/') + 1) + "bridge-created.fdb";
    // The login is written into the statement text between single quotes.
    const std::string sql = "CREATE DATABASE 'localhost:" + drivePath(created) + "' USER '" +
                            environment("ISC_USER") + "' PASSWORD '" + environment("ISC_PASSWORD") +
                            "'";
    ISC_STATUS_ARRAY status{};
    isc_db_handle database = 0;
    isc_tr_handle transaction = 0;
    // CREATE DATABASE runs with both handles 0; the new attachment comes back in database, and
    // detach below closes it.
    api.executeImmediate(status, &database, &transaction, 0, sql.c_str(), 1, nullptr);
    if (!succeeded(status, "CREATE DATABASE 'localhost:" + drivePath(created) + "'")) {
        return;
    }
    detach(database);
    // Attaching by the Unix path shows that the drive path given to CREATE DATABASE named the same
    // file.
    isc_db_handle again = attach("localhost:" + created);
    check(again != 0, "the created database is at " + created);
    detach(again);
}

// Windows threads that use the client at the same time, each with its own attachment.
// Besides them, the Linux client starts threads of its own at the first attachment
// (plain pthreads, which wine knows nothing of) inside this process.
void checkThreads(const std::string& database) {
    // Each thread writes only its own Work, and main reads the counts only after every thread has
    // ended, so no lock is needed.
    struct Work {
        const std::string* database;
        int good = 0;
    };
    constexpr int kThreads = 4;
    constexpr int kRounds = 5;
    // Both arrays live on this function's stack; the infinite wait below keeps them alive until
    // every thread has returned.
    Work work[kThreads];
    HANDLE threads[kThreads];
    for (int i = 0; i < kThreads; ++i) {
        work[i].database = &database;
        threads[i] = CreateThread(
            nullptr, 0,
            [](void* argument) -> DWORD {
                Work& w = *static_cast<Work*>(argument);
                for (int round = 0; round < kRounds; ++round) {
                    isc_db_handle handle = attach(*w.database);
                    if (handle == 0) {
                        continue;
                    }
                    isc_tr_handle transaction = startTransaction(handle);
                    // At least 3 rather than exactly 4: the check accepts bridge.sql's three rows
                    // with or without the committed fourth row.
                    if (selectNumber(handle, transaction, "select count(*) from people") >= 3) {
                        ++w.good;
                    }
                    endTransaction(transaction, false);
                    detach(handle);
                }
                return 0;
            },
            &work[i], 0, nullptr);
    }
    // TRUE waits for all four threads, with no timeout.
    WaitForMultipleObjects(kThreads, threads, TRUE, INFINITE);
    int good = 0;
    for (int i = 0; i < kThreads; ++i) {
        CloseHandle(threads[i]);
        good += work[i].good;
    }
    // 4 threads of 5 rounds each must give 20 answered rounds.
    check(good == kThreads * kRounds, std::to_string(kThreads) + " threads, " +
                                          std::to_string(good) + " of " +
                                          std::to_string(kThreads * kRounds) + " rounds answered");
}

}  // namespace

int main(int argc, char** argv) {
    // DATABASE and BACKUP are required; LIBRARY is optional.
    if (argc != 3 && argc != 4) {
        std::fprintf(stderr, "usage: bridge-check.exe DATABASE BACKUP [LIBRARY]\n");
        return 2;
    }
    // loadLibrary has already printed why it failed.
    if (!loadLibrary(argc == 4 ? argv[3] : "fbclient.dll")) {
        return 2;
    }
    const std::string database = argv[1];
    // The refused attach needs no database, so it runs first.
    checkRefusedAttach();
    isc_db_handle handle = attach(database);
    if (handle != 0) {
        checkSelect(handle);
        checkExecuteImmediate(handle);
        detach(handle);
    } else {
        ++failures;
    }
    // These checks run after checkExecuteImmediate has committed row 10, which the backup and
    // restore lines and the restored count of 4 expect.
    checkVariadicTransaction(database);
    checkService(database, argv[2]);
    checkCreateDatabase(argv[2]);
    checkThreads(database);
    std::printf("%d failed\n", failures.load());
    // Exit 1 whenever any check failed, 0 otherwise.
    return failures == 0 ? 0 : 1;
}
