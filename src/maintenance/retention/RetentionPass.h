// The retention pass: after a maintenance run when retention is on, and on demand with
// `krvbackup --prune [--dry-run]`. It reads the register (database paths, last rebuild),
// lists the backup folder and each database's folder, lets Retention.h decide, and
// removes through RetentionFolder. Only names the program makes for a company of the
// register are candidates; a name part or a copy name that two databases of the register
// share is never pruned, since their files cannot be told apart.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>

#include "logs/MaintenanceLog.h"
#include "maintenance/retention/Retention.h"
#include "maintenance/retention/RetentionText.h"

namespace krv {

class RegisterQuery;

struct PruneReport {
    int candidates = 0;
    int toRemove = 0;
    int removed = 0;
    int failedRemovals = 0;
    std::uint64_t bytesRemoved = 0;
    // The register could not be read: nothing was decided.
    bool registerUnreadable = false;
    // The proofs' state file was refused: no backup was removed, since the newest one
    // known to restore could not be told.
    bool proofsUnreadable = false;
};

// One prune with the settings. With `dryRun` nothing is removed and no log is written.
// Each candidate file gets one line on `listing` when given: "remove {path} ({size}
// bytes): {why}" or "keep {path}: {why}".
PruneReport Prune(RegisterQuery& datos, MaintenanceLog& log, const RetentionSettings& settings,
                  bool dryRun, std::ostream* listing);

}  // namespace krv
