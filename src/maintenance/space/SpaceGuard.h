// The free-space guard of a turn: before a backup, and before the first stop of a
// rebuild, the volumes the turn writes on must hold what it writes plus the reserve
// (KRV_FREE_RESERVE); otherwise the company is passed over with a line in both logs, so
// that a full volume never stops the server from growing the live databases.
#pragma once

#include <string>
#include <vector>

#include "logs/MaintenanceLog.h"
#include "settings/EnvironmentSettings.h"

namespace krv {

class SpaceGuard {
public:
    // The reserve is KRV_FREE_RESERVE of `settings`; when it was refused, every check
    // fails with the refusal.
    SpaceGuard(MaintenanceLog& log, const EnvironmentSettings& settings)
        : log_(log), settings_(settings) {}

    // On by default. Tests of a volume that fills once the guard has let a turn go
    // (another writer, a database that grows) turn it off.
    void setOn(bool on) { on_ = on; }
    // A run says once that another machine's files cannot be checked.
    void beginRun() { remoteNoted_ = false; }

    // The backup folder's volume must hold the database's size plus the reserve. A
    // database on another machine (`databaseServer`) cannot be measured and passes.
    bool roomForBackup(const std::string& company, const std::string& databasePath,
                       const std::string& backupFolder, const std::string& databaseServer);
    // The backup folder's volume and the database's own (for the restored file): twice
    // the database's size when they are one volume.
    bool roomForRebuild(const std::string& company, const std::string& databasePath,
                        const std::string& backupFolder);

    // The scratch folder's volume, for the restored copy of a backup: the size of the
    // company's database (`sizeOf`), or of the backup when the database is not here.
    bool roomForVerify(const std::string& company, const std::string& sizeOf,
                       const std::string& scratchFolder);

private:
    // True when each volume of `folders` holds one database size per folder on it plus
    // the reserve; otherwise both logs say which folder lacks how much.
    bool roomOnVolumes(const char* refusal, const std::string& company,
                       const std::string& databasePath, const std::vector<std::string>& folders);
    void bothLogs(const std::string& line);

    MaintenanceLog& log_;
    const EnvironmentSettings& settings_;
    bool on_ = true;
    bool remoteNoted_ = false;
};

}  // namespace krv
