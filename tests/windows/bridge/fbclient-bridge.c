/*
 * A test-only fbclient.dll for Windows programs that run under wine: every function
 * forwards to the Linux client library (libfbclient.so.2) of this machine, so that a
 * Windows build talks to the real Firebird server here.
 *
 * This file is plain Linux C, compiled by gcc (not by winegcc, whose headers would make
 * ibase.h take its Windows branch). Each exported function is written with the Windows
 * x64 calling convention (ms_abi), which is how the Windows program calls it; inside, it
 * calls the Linux library with the System V convention, which the compiler arranges.
 * winegcc then links the object with fbclient.spec into a winelib module: an ELF shared
 * object that carries a PE export table, which wine's loader maps as a builtin DLL.
 *
 * The types that cross the boundary have the same sizes on both sides (checked below):
 * ISC_STATUS is intptr_t (64 bits on Windows x64 and on Linux x86-64), the handles are
 * FB_API_HANDLE (unsigned int on both), ISC_LONG is 32 bits on both (int here, long on
 * Windows), and the structures (XSQLDA, XSQLVAR, ISC_QUAD) are made of those.
 */
#include <ibase.h>
#include <stdarg.h>
#include <stddef.h>

#define BRIDGE __attribute__((ms_abi, visibility("default")))

_Static_assert(sizeof(ISC_STATUS) == 8, "ISC_STATUS is 64 bits on Windows x64");
_Static_assert(sizeof(FB_API_HANDLE) == 4, "handles are 32 bits on Windows x64");
_Static_assert(sizeof(ISC_LONG) == 4, "ISC_LONG is a Windows long: 32 bits");
_Static_assert(sizeof(ISC_QUAD) == 8, "ISC_QUAD is two 32-bit halves");
_Static_assert(sizeof(XSQLVAR) == 160 && offsetof(XSQLVAR, sqldata) == 8 &&
                   offsetof(XSQLVAR, sqlind) == 16 && offsetof(XSQLVAR, sqlname) == 26 &&
                   offsetof(XSQLVAR, aliasname) == 128,
               "XSQLVAR as the Windows x64 compiler lays it out");
_Static_assert(offsetof(XSQLDA, sqldabc) == 12 && offsetof(XSQLDA, sqln) == 16 &&
                   offsetof(XSQLDA, sqld) == 18 && offsetof(XSQLDA, sqlvar) == 24,
               "XSQLDA as the Windows x64 compiler lays it out");

/* One database of a transaction, as isc_start_multiple reads it. */
typedef struct {
    isc_db_handle* database;
    ISC_LONG parameters_length;
    const ISC_SCHAR* parameters;
} TransactionDatabase;

/* More databases than any caller of this bridge joins in one transaction. */
enum { kMaxTransactionDatabases = 16 };

BRIDGE ISC_STATUS bridge_attach_database(ISC_STATUS* status, short name_length,
                                         const ISC_SCHAR* name, isc_db_handle* database,
                                         short dpb_length, const ISC_SCHAR* dpb) {
    return isc_attach_database(status, name_length, name, database, dpb_length, dpb);
}

BRIDGE ISC_STATUS bridge_detach_database(ISC_STATUS* status, isc_db_handle* database) {
    return isc_detach_database(status, database);
}

/*
 * The Windows caller passes, after the count, one (isc_db_handle*, length, tpb) triple
 * per database through a Windows variable argument list; they are read with the Windows
 * va_list and handed to isc_start_multiple as an array. The length is promoted to int
 * by the caller (a Windows long is 32 bits as well), so it is read as an int.
 */
BRIDGE ISC_STATUS bridge_start_transaction(ISC_STATUS* status, isc_tr_handle* transaction,
                                           short count, ...) {
    TransactionDatabase databases[kMaxTransactionDatabases];
    if (count < 0 || count > kMaxTransactionDatabases) {
        /* The library refuses the count with its own error ("Invalid TEB format"). */
        return isc_start_multiple(status, transaction, count, NULL);
    }
    __builtin_ms_va_list arguments;
    __builtin_ms_va_start(arguments, count);
    for (short i = 0; i < count; ++i) {
        databases[i].database = __builtin_va_arg(arguments, isc_db_handle*);
        databases[i].parameters_length = __builtin_va_arg(arguments, int);
        databases[i].parameters = __builtin_va_arg(arguments, const ISC_SCHAR*);
    }
    __builtin_ms_va_end(arguments);
    return isc_start_multiple(status, transaction, count, databases);
}

BRIDGE ISC_STATUS bridge_start_multiple(ISC_STATUS* status, isc_tr_handle* transaction, short count,
                                        void* databases) {
    return isc_start_multiple(status, transaction, count, databases);
}

BRIDGE ISC_STATUS bridge_commit_transaction(ISC_STATUS* status, isc_tr_handle* transaction) {
    return isc_commit_transaction(status, transaction);
}

BRIDGE ISC_STATUS bridge_rollback_transaction(ISC_STATUS* status, isc_tr_handle* transaction) {
    return isc_rollback_transaction(status, transaction);
}

BRIDGE ISC_STATUS bridge_dsql_allocate_statement(ISC_STATUS* status, isc_db_handle* database,
                                                 isc_stmt_handle* statement) {
    return isc_dsql_allocate_statement(status, database, statement);
}

BRIDGE ISC_STATUS bridge_dsql_prepare(ISC_STATUS* status, isc_tr_handle* transaction,
                                      isc_stmt_handle* statement, unsigned short length,
                                      const ISC_SCHAR* text, unsigned short dialect,
                                      XSQLDA* output) {
    return isc_dsql_prepare(status, transaction, statement, length, text, dialect, output);
}

BRIDGE ISC_STATUS bridge_dsql_describe(ISC_STATUS* status, isc_stmt_handle* statement,
                                       unsigned short version, XSQLDA* output) {
    return isc_dsql_describe(status, statement, version, output);
}

BRIDGE ISC_STATUS bridge_dsql_execute(ISC_STATUS* status, isc_tr_handle* transaction,
                                      isc_stmt_handle* statement, unsigned short version,
                                      const XSQLDA* input) {
    return isc_dsql_execute(status, transaction, statement, version, input);
}

BRIDGE ISC_STATUS bridge_dsql_execute_immediate(ISC_STATUS* status, isc_db_handle* database,
                                                isc_tr_handle* transaction, unsigned short length,
                                                const ISC_SCHAR* text, unsigned short dialect,
                                                const XSQLDA* input) {
    return isc_dsql_execute_immediate(status, database, transaction, length, text, dialect, input);
}

BRIDGE ISC_STATUS bridge_dsql_fetch(ISC_STATUS* status, isc_stmt_handle* statement,
                                    unsigned short version, const XSQLDA* output) {
    return isc_dsql_fetch(status, statement, version, output);
}

BRIDGE ISC_STATUS bridge_dsql_free_statement(ISC_STATUS* status, isc_stmt_handle* statement,
                                             unsigned short option) {
    return isc_dsql_free_statement(status, statement, option);
}

BRIDGE ISC_STATUS bridge_open_blob2(ISC_STATUS* status, isc_db_handle* database,
                                    isc_tr_handle* transaction, isc_blob_handle* blob, ISC_QUAD* id,
                                    ISC_USHORT bpb_length, const ISC_UCHAR* bpb) {
    return isc_open_blob2(status, database, transaction, blob, id, bpb_length, bpb);
}

BRIDGE ISC_STATUS bridge_get_segment(ISC_STATUS* status, isc_blob_handle* blob,
                                     unsigned short* length, unsigned short buffer_length,
                                     ISC_SCHAR* buffer) {
    return isc_get_segment(status, blob, length, buffer_length, buffer);
}

BRIDGE ISC_STATUS bridge_close_blob(ISC_STATUS* status, isc_blob_handle* blob) {
    return isc_close_blob(status, blob);
}

BRIDGE ISC_STATUS bridge_service_attach(ISC_STATUS* status, unsigned short name_length,
                                        const ISC_SCHAR* name, isc_svc_handle* service,
                                        unsigned short spb_length, const ISC_SCHAR* spb) {
    return isc_service_attach(status, name_length, name, service, spb_length, spb);
}

BRIDGE ISC_STATUS bridge_service_detach(ISC_STATUS* status, isc_svc_handle* service) {
    return isc_service_detach(status, service);
}

BRIDGE ISC_STATUS bridge_service_start(ISC_STATUS* status, isc_svc_handle* service,
                                       isc_resv_handle* reserved, unsigned short length,
                                       const ISC_SCHAR* request) {
    return isc_service_start(status, service, reserved, length, request);
}

BRIDGE ISC_STATUS bridge_service_query(ISC_STATUS* status, isc_svc_handle* service,
                                       isc_resv_handle* reserved, unsigned short send_length,
                                       const ISC_SCHAR* send, unsigned short request_length,
                                       const ISC_SCHAR* request, unsigned short buffer_length,
                                       ISC_SCHAR* buffer) {
    return isc_service_query(status, service, reserved, send_length, send, request_length, request,
                             buffer_length, buffer);
}

BRIDGE ISC_LONG bridge_interpret(ISC_SCHAR* buffer, unsigned int length,
                                 const ISC_STATUS** vector) {
    return fb_interpret(buffer, length, vector);
}
