// The monitoring check: reads the company register (nothing is written) and looks at
// what an administrator fears, in the form monitoring systems (Nagios plugins) read: a
// first line with the worst status and its problems and, after "|", performance data;
// then one line per company with backups on (its last backup and rebuild, whether its
// backup is overdue by its own schedule) and a line for each other thing looked at.
// Exit status 0 (OK), 1 (WARNING) or 2 (CRITICAL), the worst of (the front end says
// UNKNOWN, 3, before any of it when the settings file cannot be used):
//   CRITICAL  a rebuild cut short and not put right (its journal), the register cannot
//             be read or was never prepared, the database service not running, a volume
//             with less free space than the reserve, a reserve setting that cannot be read;
//             the last proof of a company's newest backup failed;
//   WARNING   a backup overdue, a volume with less than twice the reserve free, a company
//             whose newest backup file is missing or empty, a newest backup older than
//             48 hours without a proof, no proof of any company succeeded for 48 hours
//             while backups were made (the proofs have stopped: KRV_VERIFY_BUDGET
//             above 0, and a backup made since the last good proof has waited 48
//             hours); the last off-site copy of a company failed, or is older than its
//             last backup (OffsiteCheck.h); the last notification of the operator failed,
//             or its state file cannot be believed (NotifyState.h); a scheduled rebuild
//             missed and not made since (ScheduleCheck.h).
// The same facts feed the metrics file (MetricsFile.h).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "maintenance/pass/RegisterQuery.h"
#include "maintenance/reports/NotifyState.h"

namespace krv {

struct CompanyBackupState {
    std::string codigo;
    std::string nombre;
    std::string lastBackup;   // "2024-05-03 14:30", or empty for never
    std::string lastRebuild;  // the same
    bool overdue = false;
    std::string empresaId{};  // escaped, as the off-site state file keeps it
    // Seconds since the last backup by the server's clock; none for never.
    std::optional<std::int64_t> backupAgeSeconds{};
    // The newest backup file of the company in the backup folder, when the folder could
    // be looked at: its path ("" for none) and size.
    bool backupFileLooked = false;
    std::string newestBackup{};
    std::uint64_t newestBackupBytes = 0;
    // The company's database (ARCHIVO), for its backups' name and its folder's volume;
    // not shown.
    std::string databasePath{};
    // The proofs of its backups (VerifyState.h), when the state file could be read: the
    // time of the newest backup file, whether that file was proved or its proof failed
    // (with the failure), and the time and result of the company's last proof.
    std::optional<std::int64_t> newestBackupSeconds{};
    bool newestProved = false;
    bool newestProofFailed = false;
    std::string newestProofDetail{};
    std::optional<std::int64_t> lastProofSeconds{};
    bool lastProofSucceeded = false;
    // Its off-site copies (OffsiteState.h), when the state file has a record of it:
    // whether the last copy succeeded, the stamp of the backup it carried and how the
    // program ended, and the stamp of the last copy that succeeded ("" for none).
    bool offsiteRecorded = false;
    bool offsiteSucceeded = false;
    std::string offsiteMoment{};
    std::string offsiteDetail{};
    std::string offsiteLastOkMoment{};
};

// A volume that the passes write on: the backup folder's and each company database
// folder's (one entry per file system, named by the first folder found on it).
struct VolumeState {
    std::string folder;
    std::uint64_t freeBytes = 0;
    std::uint64_t totalBytes = 0;
    std::uint64_t reserveBytes = 0;
};

struct CheckFacts {
    std::string journalProblem;   // "" when no rebuild is left cut short
    std::string registerProblem;  // "" when the register was read
    std::vector<CompanyBackupState> companies;
    // The files are on another machine (a remote SERVIDOR): the service, the volumes and
    // the backup files were not looked at.
    std::string remoteServer;
    std::string serviceName;
    std::string serviceState;  // TextoEstadoServicio's text; "" when not looked at
    bool runInProgress = false;
    std::string reserveProblem;       // "" when KRV_FREE_RESERVE could be read
    std::string verifyStateProblem;   // "" when the proofs' state file was believed
    std::string offsiteStateProblem;  // "" when the off-site copies' state file was believed
    // The scheduled rebuilds missed and not made since (ScheduleCheck.h): the company and
    // the time it was scheduled for; and why the schedule's state file was not believed.
    struct MissedRebuildFact {
        std::string company;
        std::string scheduled;  // "2024-02-27 03:00", the server's clock
    };
    std::vector<MissedRebuildFact> missedRebuilds;
    std::string scheduleStateProblem;
    std::int64_t nowSeconds = 0;  // when the check looked (this machine's clock)
    NotifyFacts notify;           // the last notification of the operator
    // Whether the proofs have stopped (addProofsStopped): the proofs are on (a budget
    // above 0, or settings refused, which each run reports), the times of the companies'
    // backup files in the backup folder, and the end of the last proof of any company
    // that succeeded.
    bool proofsOn = false;
    std::vector<std::int64_t> backupFileSeconds{};
    std::optional<std::int64_t> lastGoodProofSeconds{};
    std::vector<VolumeState> volumes;
};

struct RegisterCheckResult {
    int status = 2;
    std::string report;  // first line, then one line per company, then the rest
};

// Looks at everything the check reports. Never raises.
CheckFacts GatherCheckFacts(RegisterQuery& datos);
RegisterCheckResult FormatCheck(const CheckFacts& facts);
RegisterCheckResult CheckRegister(RegisterQuery& datos);

// Adds a part to the report's summary line, before any performance data ("|"): a report
// that is OK becomes a WARNING about that part alone; a WARNING or CRITICAL one keeps its
// status and gains the part.
void AddCheckWarning(RegisterCheckResult& result, const std::string& part);

// The newest of the backup files "{namePart}-{yyyymmdd}-{HHmm}[-N].GBK" among the names;
// "" when none is.
std::string NewestBackupName(const std::vector<std::string>& names, const std::string& namePart);

// "2024-05-03 14:30" (local time) as seconds since the epoch; nothing for another text.
std::optional<std::int64_t> UnixSecondsOf(const std::string& moment);

}  // namespace krv
