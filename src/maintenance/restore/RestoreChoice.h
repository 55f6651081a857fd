// What `--restore` chooses, worked out from what it was given and what it found, without
// touching anything: the company's row of the register, the moment of --at, the backup
// at or before it, and whether a file named with --file is a backup of the company.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "base/Clock.h"
#include "maintenance/restore/CompanyBackups.h"
#include "maintenance/retention/Retention.h"
#include "maintenance/verify/VerifyState.h"

namespace krv::RestoreChoice {

// A row of the register as the restore reads it (trimmed texts).
struct CompanyRow {
    std::string empresaId;
    std::string codigo;
    std::string nombre;
    std::string anofis;
    std::string archivo;
};

// The row of the code (compared here, never in SQL), or why none: the code is unknown, it
// has more than one row (fiscal years) and `empresaId` does not choose one (the rows are
// listed, one a line), or `empresaId` is not one of them.
struct CompanyMatch {
    std::optional<CompanyRow> row;
    std::string error;
};
CompanyMatch MatchCompany(const std::vector<CompanyRow>& rows, const std::string& codigo,
                          const std::string& empresaId);

// --at, "yyyy-mm-dd HH:MM" (a real date and time of day), as the moment of a backup's
// name; or why not: text that does not read so, or a moment after `now`'s minute.
struct AtReading {
    std::optional<NameStamp> at;
    std::string error;
};
AtReading ReadAt(const std::string& text, const LocalDateTime& now);

// The newest of `backups` (newest first, CompanyBackupsOf) whose name's minute is at or
// before `at`; the newest of all without `at`. None when there is none.
std::optional<CompanyBackup> NewestAtOrBefore(const std::vector<CompanyBackup>& backups,
                                              const std::optional<NameStamp>& at);

// The moment of a file's name when the name reads as a backup of the company whose
// backups are named after `namePart`; none otherwise.
std::optional<NameStamp> CompanyBackupStamp(const std::string& fileName,
                                            const std::string& namePart);

// Why a backup chosen by its time is refused: its last proof failed (what failed, when,
// and that --file takes it anyway); "" when it was proved, not proved yet, or unknown.
std::string ProofRefusal(const std::string& backupFile, const std::optional<VerifyRecord>& record);

// A name's moment as a local date and time (for the names formed from it).
LocalDateTime LocalOf(const NameStamp& stamp);

}  // namespace krv::RestoreChoice
