// IBBackup's kind: asks the database server to back one database up into a backup file
// (.GBK) that the server itself writes.
#pragma once

#include <set>

#include "server/TServiceRequest.h"

namespace krv {

// Backup options, each one of the server's isc_spb_bkp_ option bits.
enum class BackupOption {
    IgnoreChecksums,
    IgnoreLimbo,
    MetadataOnly,
    NoGarbageCollect,
    OldDescriptions,
    NonTransportable,
    Convert,
    Expand,
    NoTriggers,
};

class TBackupRequest : public TServiceRequest {
public:
    explicit TBackupRequest(std::shared_ptr<const FbClient> client);

    std::string DatabaseName;             // the database to back up, as the server sees it
    std::vector<std::string> BackupFile;  // the backup file to write
    std::set<BackupOption> Options;
    int BlockingFactor = 0;  // sent only when above 0

    std::string StartRequest() const override;

protected:
    // A backup without a database is refused before anything is sent.
    void CheckStartSettings() const override;
};

}  // namespace krv
