// Loading of the Firebird client library into the function table.
#include "server/FbClient.h"

#include "base/KrvError.h"
#include "platform/FirebirdPlatform.h"
#include "server/FbApi.h"
#include "server/FirebirdText.h"

namespace krv {

namespace {

// Casts the untyped address that FindClientFunction returns to the slot's own function-pointer
// type and stores it even when null, so the result tells the caller whether the symbol was found.
template <typename Function>
bool find(void* library, const char* name, Function& slot) {
    slot = reinterpret_cast<Function>(FindClientFunction(library, name));
    return slot != nullptr;
}

// Fills the table from a loaded library; false when any function is missing.
bool fillTable(void* library, FbApi& api) {
// The macro stringizes the member name, so the symbol looked up and the slot filled always match;
// the && chain stops at the first missing function and leaves the later slots null, but LoadFrom
// throws such a table away.
#define KRV_FIND(name) find(library, #name, api.name)
    return KRV_FIND(isc_attach_database) && KRV_FIND(isc_detach_database) &&
           KRV_FIND(isc_start_transaction) && KRV_FIND(isc_commit_transaction) &&
           KRV_FIND(isc_rollback_transaction) && KRV_FIND(isc_dsql_allocate_statement) &&
           KRV_FIND(isc_dsql_prepare) && KRV_FIND(isc_dsql_describe) &&
           KRV_FIND(isc_dsql_execute) && KRV_FIND(isc_dsql_execute_immediate) &&
           KRV_FIND(isc_dsql_fetch) && KRV_FIND(isc_dsql_free_statement) &&
           KRV_FIND(isc_open_blob2) && KRV_FIND(isc_get_segment) && KRV_FIND(isc_close_blob) &&
           KRV_FIND(isc_service_attach) && KRV_FIND(isc_service_start) &&
           KRV_FIND(isc_service_query) && KRV_FIND(isc_service_detach) && KRV_FIND(fb_interpret);
#undef KRV_FIND
}

}  // namespace

// Private: instances come only from Load, LoadFrom and FromTable, and the client takes ownership
// of both the table and the library handle.
FbClient::FbClient(std::unique_ptr<FbApi> api, void* library, std::string libraryName)
    : api_(std::move(api)), library_(library), libraryName_(std::move(libraryName)) {}

// library_ is null for a client made by FromTable; it is handed to CloseClientLibrary as it is.
FbClient::~FbClient() {
    CloseClientLibrary(library_);
}

std::shared_ptr<const FbClient> FbClient::Load(const std::string& chosen) {
    if (!chosen.empty()) {
        // A chosen name is the only one tried: the platform's list is not used as a fallback.
        return LoadFrom({chosen});
    }
    return LoadFrom(ClientLibraryNames());
}

// Each name gets a fresh table; a library that opens but lacks any function is closed before the
// next name is tried; an empty list throws at once.
std::shared_ptr<const FbClient> FbClient::LoadFrom(const std::vector<std::string>& names) {
    for (const std::string& name : names) {
        void* library = OpenClientLibrary(name);
        if (library == nullptr) {
            continue;
        }
        auto api = std::make_unique<FbApi>();
        if (!fillTable(library, *api)) {
            CloseClientLibrary(library);
            continue;
        }
        // Built with new, not make_shared, because the constructor is private.
        return std::shared_ptr<const FbClient>(new FbClient(std::move(api), library, name));
    }
    throw KrvError(FirebirdText::kClientLibraryMissing);
}

std::shared_ptr<const FbClient> FbClient::FromTable(const FbApi& table) {
    // The table is copied, so the caller's table may go away; there is no library to close and the
    // name stays empty.
    return std::shared_ptr<const FbClient>(
        new FbClient(std::make_unique<FbApi>(table), nullptr, std::string()));
}

}  // namespace krv
