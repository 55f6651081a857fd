// IBRestore's kind: asks the database server to restore a backup file into a new
// database file that the server itself writes. When the server ends its output without
// an error, the component makes sure that the restore really got to its end (see
// CheckCompleted): Firebird 3 ends a restore that stops early, at the end of a truncated
// backup file, exactly as it ends one that succeeded.
#pragma once

#include <set>

#include "server/TServiceRequest.h"

namespace krv {

// Restore options, each one of the server's isc_spb_res_ option bits.
enum class RestoreOption {
    DeactivateIndexes,
    NoShadow,
    NoValidity,
    OneAtATime,
    Replace,
    CreateNewDB,
    UseAllSpace,
};

class TRestoreRequest : public TServiceRequest {
public:
    explicit TRestoreRequest(std::shared_ptr<const FbClient> client);

    std::vector<std::string> DatabaseName;  // the database file to create
    std::vector<std::string> BackupFile;    // the backup file to read
    std::set<RestoreOption> Options;
    int PageSize = 0;     // sent only when above 0
    int PageBuffers = 0;  // sent only when above 0
    // When set, a restore that leaves the new database shut down counts as failed (see
    // CheckCompleted). A caller that brings the database online itself and checks it
    // afterwards clears it.
    bool RequireOnline = true;

    std::string StartRequest() const override;

protected:
    // The server's restore creates the database in single-user maintenance and puts it
    // online as its very last step. The new database is opened through the server, and
    // a database that is still shut down means that the restore stopped early.
    void CheckCompleted() const override;
};

}  // namespace krv
