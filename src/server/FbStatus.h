// Status vectors of the client library and the error that a failed call raises: the
// server's own message, its lines joined by CR LF and a final full stop removed.
#pragma once

#include <string>
#include <vector>

#include "server/FbApi.h"
#include "server/ServerError.h"

namespace krv {

class StatusVector {
public:
    StatusVector() { clear(); }
    ISC_STATUS* get() { return status_; }
    const ISC_STATUS* get() const { return status_; }
    // True when the last call reported an error (a warning alone is no failure).
    bool failed() const { return status_[0] == isc_arg_gds && status_[1] != 0; }
    void clear() {
        status_[0] = isc_arg_gds;
        status_[1] = 0;
        status_[2] = isc_arg_end;
    }

private:
    ISC_STATUS_ARRAY status_;
};

// Joins message lines into the one line that the logs and the check show of a server
// error: each line without its own line end and full stop and with its control
// characters escaped, "; " between lines (empty lines left out).
std::string JoinMessageLines(const std::vector<std::string>& lines);

// The message of a failed call, from the lines that fb_interpret yields.
std::string ServerErrorMessage(const FbApi& api, const StatusVector& status);

// The error of a failed call: its message, and what its codes say (ServerError.h).
ServerError ServerErrorOf(const FbApi& api, const StatusVector& status);

// Raises the error of a failed call: ServerUnreachable when the server did not answer,
// ServerError otherwise.
[[noreturn]] void RaiseServerError(const FbApi& api, const StatusVector& status);

}  // namespace krv
