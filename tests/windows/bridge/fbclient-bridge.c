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
#define _POSIX_C_SOURCE 200809L /* readlink, strncasecmp */
#include <ibase.h>
#include <stdarg.h>
#include <stddef.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <unistd.h>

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

/*
 * The server's paths. A Windows program names files as Windows does ("Z:\\srv\\db\\x.GDB",
 * what GetFinalPathNameByHandleW gives for a file it resolved), and a Firebird server on
 * Windows takes those names. The server here is the Linux one, so a drive path that a
 * request hands to the server is turned into the Unix path of the same file, through the
 * prefix's drive links ($WINEPREFIX/dosdevices/z: -> /): in a connection string
 * ("localhost:Z:\\srv\\db\\x.GDB"), in the database name of CREATE DATABASE, and in the
 * database and backup file names of a service request. Everything else goes through as it
 * is; a Unix path ("localhost:/srv/db/x.GDB") is already the server's.
 */
enum { kMaxPath = 8192 };

static int is_drive_path(const char* text, size_t length) {
    return length >= 3 &&
           ((text[0] >= 'A' && text[0] <= 'Z') || (text[0] >= 'a' && text[0] <= 'z')) &&
           text[1] == ':' && (text[2] == '\\' || text[2] == '/');
}

/* The Unix path of the drive path `text` (`length` bytes) into `out`; 0 when it cannot be
 * made (no such drive in the prefix, too long), and then the caller keeps the name. */
static size_t unix_path(const char* text, size_t length, char* out, size_t capacity) {
    char link[kMaxPath];
    const char* prefix = getenv("WINEPREFIX");
    const char* home = getenv("HOME");
    char letter = text[0] >= 'A' && text[0] <= 'Z' ? (char)(text[0] - 'A' + 'a') : text[0];
    int made = prefix != NULL && *prefix != '\0'
                   ? snprintf(link, sizeof link, "%s/dosdevices/%c:", prefix, letter)
                   : snprintf(link, sizeof link, "%s/.wine/dosdevices/%c:", home ? home : "", letter);
    if (made < 0 || (size_t)made >= sizeof link) {
        return 0;
    }
    char target[kMaxPath];
    ssize_t target_length = readlink(link, target, sizeof target - 1);
    if (target_length <= 0) {
        return 0;
    }
    while (target_length > 0 && target[target_length - 1] == '/') {
        --target_length; /* "/" for z: */
    }
    if ((size_t)target_length + (length - 2) + 1 > capacity) {
        return 0;
    }
    memcpy(out, target, (size_t)target_length);
    size_t at = (size_t)target_length;
    for (size_t i = 2; i < length; ++i) {
        out[at++] = text[i] == '\\' ? '/' : text[i];
    }
    out[at] = '\0';
    return at;
}

/* A connection string "host:X:\\..." with its path made the server's, into `out`
 * (NUL-terminated); 0 when it has no host or no drive path. */
static size_t server_connection(const char* name, size_t length, char* out, size_t capacity) {
    const char* colon = memchr(name, ':', length);
    if (colon == NULL || colon - name < 2) {
        return 0; /* no host (or a bare drive path): not a request to the server */
    }
    size_t host = (size_t)(colon - name) + 1;
    if (!is_drive_path(name + host, length - host) || host >= capacity) {
        return 0;
    }
    memcpy(out, name, host);
    size_t path = unix_path(name + host, length - host, out + host, capacity - host);
    return path == 0 ? 0 : host + path;
}

/* The length of a text the client takes as (length, text), 0 meaning up to its NUL. */
static size_t text_length(size_t given, const char* text) {
    return given != 0 ? given : strlen(text);
}

/*
 * A service request with its database and backup file names made the server's, into
 * `out`; 0 when nothing needed it or the request holds an item this bridge does not know
 * (then it goes as it is). The items are those of the backup, restore, properties,
 * statistics and repair actions: texts with a 2-byte length, numbers of 4 bytes, a
 * shutdown or online mode of 1 byte, flags alone.
 */
static size_t server_request(const unsigned char* request, size_t length, unsigned char* out,
                             size_t capacity) {
    if (length == 0 || length > capacity) {
        return 0;
    }
    const unsigned char action = request[0];
    size_t at = 1;
    size_t written = 1;
    int changed = 0;
    out[0] = action;
    while (at < length) {
        const unsigned char item = request[at];
        int text = item == isc_spb_dbname ||
                   (item == isc_spb_bkp_file &&
                    (action == isc_action_svc_backup || action == isc_action_svc_restore));
        size_t value = 0;
        if (text) {
            if (at + 3 > length) {
                return 0;
            }
            size_t size = (size_t)request[at + 1] | (size_t)request[at + 2] << 8;
            if (at + 3 + size > length) {
                return 0;
            }
            char server[kMaxPath];
            size_t server_length = is_drive_path((const char*)request + at + 3, size)
                                       ? unix_path((const char*)request + at + 3, size, server,
                                                   sizeof server)
                                       : 0;
            if (server_length != 0 && server_length <= 0xFFFF &&
                written + 3 + server_length <= capacity) {
                out[written] = item;
                out[written + 1] = (unsigned char)(server_length & 0xFF);
                out[written + 2] = (unsigned char)(server_length >> 8);
                memcpy(out + written + 3, server, server_length);
                written += 3 + server_length;
                at += 3 + size;
                changed = 1;
                continue;
            }
            value = 2 + size;
        } else if (item == isc_spb_verbose) {
            value = 0;
        } else if (item == isc_spb_prp_shutdown_mode || item == isc_spb_prp_online_mode) {
            value = 1;
        } else if (item == isc_spb_options || item == isc_spb_bkp_factor ||
                   item == isc_spb_res_page_size || item == isc_spb_res_buffers ||
                   item == isc_spb_prp_force_shutdown || item == isc_spb_bkp_length ||
                   item == isc_spb_res_length) {
            value = 4;
        } else {
            return 0;
        }
        if (at + 1 + value > length || written + 1 + value > capacity) {
            return 0;
        }
        memcpy(out + written, request + at, 1 + value);
        written += 1 + value;
        at += 1 + value;
    }
    return changed ? written : 0;
}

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
    char server[kMaxPath];
    if (server_connection(name, text_length((size_t)(unsigned short)name_length, name), server,
                          sizeof server) != 0) {
        return isc_attach_database(status, 0, server, database, dpb_length, dpb);
    }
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
    /* CREATE DATABASE 'host:X:\...' ...: the quoted connection string made the server's. */
    const size_t size = text_length(length, text);
    const char* statement = text;
    while (statement < text + size && (*statement == ' ' || *statement == '\n')) {
        ++statement;
    }
    const char* quote = memchr(text, '\'', size);
    const char* end = quote == NULL ? NULL : memchr(quote + 1, '\'', size - (size_t)(quote + 1 - text));
    char server[kMaxPath];
    size_t server_length = 0;
    if ((size_t)(text + size - statement) > 15 && strncasecmp(statement, "CREATE DATABASE", 15) == 0 &&
        end != NULL &&
        (server_length = server_connection(quote + 1, (size_t)(end - quote - 1), server,
                                           sizeof server)) != 0) {
        size_t before = (size_t)(quote + 1 - text);
        size_t after = size - (size_t)(end - text);
        char* changed = malloc(before + server_length + after + 1);
        if (changed != NULL) {
            memcpy(changed, text, before);
            memcpy(changed + before, server, server_length);
            memcpy(changed + before + server_length, end, after);
            changed[before + server_length + after] = '\0';
            ISC_STATUS result =
                isc_dsql_execute_immediate(status, database, transaction, 0, changed, dialect, input);
            free(changed);
            return result;
        }
    }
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
    unsigned char server[kMaxPath];
    size_t server_length =
        server_request((const unsigned char*)request, length, server, sizeof server);
    if (server_length != 0 && server_length <= 0xFFFF) {
        return isc_service_start(status, service, reserved, (unsigned short)server_length,
                                 (const ISC_SCHAR*)server);
    }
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
