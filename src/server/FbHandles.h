// Owners of the client library's handles: attachments, transactions, statements, blobs
// and service attachments. An owner takes the handle the moment the call that opens it
// returns, before the status is looked at, and releases it on every path: a database or
// service is detached, a transaction that was not committed is rolled back, a statement
// is dropped, a blob is closed.
#pragma once

#include <utility>

#include "server/FbApi.h"
#include "server/FbStatus.h"

namespace krv {

template <ISC_STATUS (*Release)(const FbApi&, ISC_STATUS*, FB_API_HANDLE*)>
class FbHandle {
public:
    explicit FbHandle(const FbApi& api) : api_(&api) {}
    ~FbHandle() { reset(); }
    FbHandle(FbHandle&& other) noexcept
        : api_(other.api_), handle_(std::exchange(other.handle_, 0)) {}
    FbHandle& operator=(FbHandle&& other) noexcept {
        if (this != &other) {
            reset();
            api_ = other.api_;
            handle_ = std::exchange(other.handle_, 0);
        }
        return *this;
    }
    FbHandle(const FbHandle&) = delete;
    FbHandle& operator=(const FbHandle&) = delete;

    // The handle as the library's calls take it: to be filled by the call that opens it,
    // and used by every later call. A call that ends the handle (commit) zeroes it.
    FB_API_HANDLE* out() { return &handle_; }
    bool valid() const { return handle_ != 0; }

    // Releases the handle; it is gone afterwards whatever the outcome. False, with the
    // reason in `status`, when the library reported a failure.
    bool release(StatusVector& status) {
        status.clear();
        if (handle_ == 0) {
            return true;
        }
        Release(*api_, status.get(), &handle_);
        handle_ = 0;
        return !status.failed();
    }
    // Releases the handle and drops any failure.
    void reset() {
        StatusVector ignored;
        release(ignored);
    }

private:
    const FbApi* api_;
    FB_API_HANDLE handle_ = 0;
};

namespace fbrelease {
inline ISC_STATUS detachDatabase(const FbApi& api, ISC_STATUS* status, FB_API_HANDLE* handle) {
    return api.isc_detach_database(status, handle);
}
inline ISC_STATUS rollback(const FbApi& api, ISC_STATUS* status, FB_API_HANDLE* handle) {
    return api.isc_rollback_transaction(status, handle);
}
inline ISC_STATUS dropStatement(const FbApi& api, ISC_STATUS* status, FB_API_HANDLE* handle) {
    return api.isc_dsql_free_statement(status, handle, DSQL_drop);
}
inline ISC_STATUS closeBlob(const FbApi& api, ISC_STATUS* status, FB_API_HANDLE* handle) {
    return api.isc_close_blob(status, handle);
}
inline ISC_STATUS detachService(const FbApi& api, ISC_STATUS* status, FB_API_HANDLE* handle) {
    return api.isc_service_detach(status, handle);
}
}  // namespace fbrelease

using DatabaseHandle = FbHandle<&fbrelease::detachDatabase>;
using TransactionHandle = FbHandle<&fbrelease::rollback>;
using StatementHandle = FbHandle<&fbrelease::dropStatement>;
using BlobHandle = FbHandle<&fbrelease::closeBlob>;
using ServiceHandle = FbHandle<&fbrelease::detachService>;

}  // namespace krv
