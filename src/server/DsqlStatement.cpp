// Running one statement of the admin connection and reading its rows as text.
#include "server/DsqlStatement.h"

#include <cstddef>
#include <cstring>
#include <memory>
#include <vector>

#include "base/KrvError.h"
#include "server/FieldText.h"
#include "server/FirebirdText.h"

namespace krv {

namespace {

// Read committed, the newest committed record version, waiting on locks.
const char kTransactionParameters[] = {isc_tpb_version3, isc_tpb_write, isc_tpb_read_committed,
                                       isc_tpb_rec_version, isc_tpb_wait};

// The output descriptor of a statement with a buffer and a null indicator per column.
class OutputColumns {
public:
    // Storage is counted in whole max_align_t elements, rounded up, so the XSQLDA is suitably
    // aligned; sqln tells the server how many column slots exist, and sqld stays 0 until prepare
    // or describe fills it.
    explicit OutputColumns(short capacity)
        : storage_((XSQLDA_LENGTH(capacity) + sizeof(std::max_align_t) - 1) /
                   sizeof(std::max_align_t)) {
        descriptor()->version = SQLDA_VERSION1;
        descriptor()->sqln = capacity;
        descriptor()->sqld = 0;
    }

    XSQLDA* descriptor() { return reinterpret_cast<XSQLDA*>(storage_.data()); }
    short count() { return descriptor()->sqld; }
    XSQLVAR& column(short index) { return descriptor()->sqlvar[index]; }

    // Gives every column a buffer of the size its type needs.
    void allocateBuffers() {
        // Runs after prepare or describe has set sqld and each column's type and length; sqldata
        // and sqlind then point into these vectors, so they must not be resized while the
        // descriptor is in use.
        buffers_.resize(static_cast<std::size_t>(count()));
        indicators_.assign(static_cast<std::size_t>(count()), 0);
        for (short i = 0; i < count(); ++i) {
            XSQLVAR& var = column(i);
            std::size_t size = static_cast<std::size_t>(var.sqllen);
            // The low bit of sqltype marks a nullable column and is masked off; a VARYING value
            // carries a 2-byte length before its bytes.
            if ((var.sqltype & ~1) == SQL_VARYING) {
                size += sizeof(ISC_USHORT);
            }
            // One extra element covers the remainder: a VARCHAR of 10 needs 12 bytes, 12/8+1 = 2
            // elements, 16 bytes.
            buffers_[i].assign(size / sizeof(std::int64_t) + 1, 0);
            var.sqldata = reinterpret_cast<ISC_SCHAR*>(buffers_[i].data());
            var.sqlind = &indicators_[i];
        }
    }

private:
    std::vector<std::max_align_t> storage_;
    std::vector<std::vector<std::int64_t>> buffers_;  // 8-byte aligned storage
    std::vector<short> indicators_;
};

// The alias is not null-terminated, so its stored length bounds the copy.
std::string columnName(const XSQLVAR& var) {
    return std::string(var.aliasname, static_cast<std::size_t>(var.aliasname_length));
}

// A text column's declared character set: the low byte of its subtype (the high byte is
// its collation). The connection asks for none, so the bytes arrive as the server keeps
// them, in this set.
int characterSetOf(const XSQLVAR& var) {
    return var.sqlsubtype & 0xFF;
}

template <typename T>
T readAs(const XSQLVAR& var) {
    T value;
    // Copying the bytes avoids reading through a cast pointer.
    std::memcpy(&value, var.sqldata, sizeof value);
    return value;
}

// Reads a whole blob into one string, opened in the same transaction as the statement that
// returned its id.
std::string blobText(const FbApi& api, DatabaseHandle& database, TransactionHandle& transaction,
                     ISC_QUAD id) {
    StatusVector status;
    BlobHandle blob(api);
    api.isc_open_blob2(status.get(), database.out(), transaction.out(), blob.out(), &id, 0,
                       nullptr);
    if (status.failed()) {
        RaiseServerError(api, status);
    }
    std::string text;
    char segment[8192];
    for (;;) {
        unsigned short length = 0;
        // Both 0 (a full segment) and isc_segment (a partial one) leave bytes in `length` to
        // append; isc_segstr_eof ends the loop; any other result raises.
        const ISC_STATUS result =
            api.isc_get_segment(status.get(), blob.out(), &length, sizeof segment, segment);
        if (result != 0 && result != isc_segment) {
            if (result == isc_segstr_eof) {
                break;
            }
            RaiseServerError(api, status);
        }
        text.append(segment, length);
    }
    // The blob is released explicitly so that a failure to close it is raised.
    if (!blob.release(status)) {
        RaiseServerError(api, status);
    }
    return text;
}

FieldValue columnValue(const FbApi& api, DatabaseHandle& database, TransactionHandle& transaction,
                       const XSQLVAR& var) {
    // A nullable column whose indicator is negative is SQL NULL and gives an empty FieldValue.
    if ((var.sqltype & 1) != 0 && *var.sqlind < 0) {
        return FieldValue();
    }
    switch (var.sqltype & ~1) {
        case SQL_TEXT:
            // CHAR is fixed length, so all sqllen bytes, padding included, are kept with the
            // column's character set.
            return FieldValue(std::string(var.sqldata, static_cast<std::size_t>(var.sqllen)),
                              characterSetOf(var));
        case SQL_VARYING:
            // The VARCHAR length sits in the first two bytes, and the text follows them.
            return FieldValue(
                std::string(var.sqldata + sizeof(ISC_USHORT), readAs<ISC_USHORT>(var)),
                characterSetOf(var));
        case SQL_SHORT:
            return FieldValue(ScaledIntegerText(readAs<ISC_SHORT>(var), var.sqlscale));
        case SQL_LONG:
            return FieldValue(ScaledIntegerText(readAs<ISC_LONG>(var), var.sqlscale));
        case SQL_INT64:
            return FieldValue(ScaledIntegerText(readAs<ISC_INT64>(var), var.sqlscale));
        case SQL_FLOAT:
            return FieldValue(FloatText(readAs<float>(var), 7));
        case SQL_DOUBLE:
        case SQL_D_FLOAT:
            return FieldValue(FloatText(readAs<double>(var), 15));
        case SQL_TIMESTAMP: {
            const auto stamp = readAs<ISC_TIMESTAMP>(var);
            return FieldValue(TimestampText(stamp.timestamp_date, stamp.timestamp_time));
        }
        case SQL_TYPE_DATE:
            return FieldValue(DateText(readAs<ISC_DATE>(var)));
        case SQL_TYPE_TIME:
            return FieldValue(TimeText(readAs<ISC_TIME>(var)));
        case SQL_BOOLEAN:
            return FieldValue(readAs<FB_BOOLEAN>(var) != 0 ? "TRUE" : "FALSE");
        case SQL_BLOB:
            return FieldValue(blobText(api, database, transaction, readAs<ISC_QUAD>(var)));
        case SQL_NULL:
            return FieldValue();
        default:
            // A column type with no case here stops the read with the column's name.
            throw KrvError(FirebirdText::kUnreadableColumnType + columnName(var));
    }
}

// Every row the executed statement returns, each value read into its own text.
std::vector<std::vector<FieldValue>> fetchRows(const FbApi& api, DatabaseHandle& database,
                                               TransactionHandle& transaction,
                                               StatementHandle& statement, OutputColumns& output) {
    StatusVector status;
    std::vector<std::vector<FieldValue>> rows;
    for (;;) {
        const ISC_STATUS fetched =
            api.isc_dsql_fetch(status.get(), statement.out(), SQLDA_VERSION1, output.descriptor());
        // A fetch result of 100 means no rows remain; it is tested before the status, which ends
        // the loop normally.
        if (fetched == 100) {
            break;
        }
        if (status.failed()) {
            RaiseServerError(api, status);
        }
        std::vector<FieldValue> row;
        row.reserve(static_cast<std::size_t>(output.count()));
        for (short i = 0; i < output.count(); ++i) {
            row.push_back(columnValue(api, database, transaction, output.column(i)));
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

}  // namespace

RowSet RunStatement(const FbApi& api, DatabaseHandle& database, const std::string& sql,
                    unsigned short dialect, bool readRows) {
    StatusVector status;
    const auto check = [&] {
        if (status.failed()) {
            RaiseServerError(api, status);
        }
    };

    // Each statement gets its own transaction with the read-committed parameters, committed once
    // the rows are read.
    TransactionHandle transaction(api);
    api.isc_start_transaction(status.get(), transaction.out(), 1, database.out(),
                              static_cast<int>(sizeof kTransactionParameters),
                              kTransactionParameters);
    // All calls share one status vector, and check raises right after each call, so no later call
    // runs after a failure.
    check();

    StatementHandle statement(api);
    api.isc_dsql_allocate_statement(status.get(), database.out(), statement.out());
    check();

    // Room for 20 columns at first; prepare reports the real count in sqld, and a statement with,
    // say, 25 columns (25 > 20) gets a descriptor of 25 that is described again.
    auto output = std::make_unique<OutputColumns>(static_cast<short>(20));
    api.isc_dsql_prepare(status.get(), transaction.out(), statement.out(), 0, sql.c_str(), dialect,
                         output->descriptor());
    check();
    if (output->count() > output->descriptor()->sqln) {
        output = std::make_unique<OutputColumns>(output->count());
        api.isc_dsql_describe(status.get(), statement.out(), SQLDA_VERSION1, output->descriptor());
        check();
    }
    output->allocateBuffers();

    RowSet result;
    for (short i = 0; i < output->count(); ++i) {
        result.columns.push_back(columnName(output->column(i)));
    }

    // The statement has no input parameters, so no input descriptor is passed.
    api.isc_dsql_execute(status.get(), transaction.out(), statement.out(), SQLDA_VERSION1, nullptr);
    check();

    // Column names are filled even when rows are not read or the statement returns no columns.
    if (readRows && output->count() > 0) {
        result.rows = fetchRows(api, database, transaction, statement, *output);
    }

    // The statement is freed before the commit, and a failure to free it is raised.
    if (!statement.release(status)) {
        RaiseServerError(api, status);
    }
    api.isc_commit_transaction(status.get(), transaction.out());
    check();
    return result;
}

}  // namespace krv
