// The table of client-library functions that the Firebird client layer calls. Only
// src/server includes this header: nothing else sees an isc_* call or type. The types
// are those of the published C API (ibase.h); the functions are looked up at run time,
// so the program does not link against the client library.
#pragma once

#include <ibase.h>

namespace krv {

struct FbApi {
    // Databases, transactions and statements (the admin connection).
    decltype(&::isc_attach_database) isc_attach_database = nullptr;
    decltype(&::isc_detach_database) isc_detach_database = nullptr;
    decltype(&::isc_start_transaction) isc_start_transaction = nullptr;
    decltype(&::isc_commit_transaction) isc_commit_transaction = nullptr;
    decltype(&::isc_rollback_transaction) isc_rollback_transaction = nullptr;
    decltype(&::isc_dsql_allocate_statement) isc_dsql_allocate_statement = nullptr;
    decltype(&::isc_dsql_prepare) isc_dsql_prepare = nullptr;
    decltype(&::isc_dsql_describe) isc_dsql_describe = nullptr;
    decltype(&::isc_dsql_execute) isc_dsql_execute = nullptr;
    decltype(&::isc_dsql_execute_immediate) isc_dsql_execute_immediate = nullptr;
    decltype(&::isc_dsql_fetch) isc_dsql_fetch = nullptr;
    decltype(&::isc_dsql_free_statement) isc_dsql_free_statement = nullptr;
    decltype(&::isc_open_blob2) isc_open_blob2 = nullptr;
    decltype(&::isc_get_segment) isc_get_segment = nullptr;
    decltype(&::isc_close_blob) isc_close_blob = nullptr;
    // Services (backup and restore requests).
    decltype(&::isc_service_attach) isc_service_attach = nullptr;
    decltype(&::isc_service_start) isc_service_start = nullptr;
    decltype(&::isc_service_query) isc_service_query = nullptr;
    decltype(&::isc_service_detach) isc_service_detach = nullptr;
    // Message text of a status vector.
    decltype(&::fb_interpret) fb_interpret = nullptr;
};

}  // namespace krv
