// The off-site copy as a step of both passes: after a backup that succeeded, the
// operator's program gets the backup file (OffsiteCopy.h); its output goes to the run
// log, its end to both logs, its result to the state file that `--check` reads. It
// never removes or stamps anything; the pass counts a failure.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include "base/Clock.h"
#include "logs/MaintenanceLog.h"
#include "maintenance/offsite/OffsiteCopy.h"
#include "settings/EnvironmentSettings.h"

namespace krv {

// A backup that was made, as the off-site copy takes it.
struct BackupMade {
    std::string company;  // "{CODIGO} - {NOMBRE}", escaped
    std::string empresaId;
    std::string databasePath;
    std::string backupFile;
    std::string backupTime;  // "HHmm", as stamped
};

// The state file of the off-site copies in the installation folder, by its full path.
std::string OffsiteStatePathIn(const std::string& installationFolder);

class OffsiteStep {
public:
    // The program is KRV_OFFSITE_COMMAND of `settings`, which may run KRV_OFFSITE_TIMEOUT
    // minutes; a refused value of either is the reason it is not run.
    OffsiteStep(MaintenanceLog& log, const Clock& clock, const EnvironmentSettings& settings)
        : log_(log), clock_(clock), settings_(settings) {}

    // Copies the backup off-site when a program is set, from the backup folder, with the
    // installation folder as its home. `showLine` gets each output line (and "" first)
    // as progress. False when the copy failed or its end could not be recorded.
    bool copy(const BackupMade& backup, const std::string& installationFolder,
              const std::string& backupFolder,
              const std::function<void(const std::string&)>& showLine);

private:
    // The program's run, its output lines in the run log.
    OffsiteRun run(const ProgramCommand& command, const BackupMade& backup,
                   const std::string& installationFolder, const std::string& backupFolder,
                   std::chrono::milliseconds limit,
                   const std::function<void(const std::string&)>& showLine);
    // The end as both logs say it, and as the state file keeps it (`detail`).
    static std::string endLine(const OffsiteRun& run, std::chrono::milliseconds limit,
                               const std::string& company, std::string& detail);
    void bothLogs(const std::string& line);

    MaintenanceLog& log_;
    const Clock& clock_;
    const EnvironmentSettings& settings_;
};

}  // namespace krv
