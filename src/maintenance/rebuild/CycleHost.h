// What a turn of the cycle (RebuildTurn.h), and the putting right of one cut short
// (CycleRecovery.h), need of the data module: its logs and journal, the database
// service, the register, the server's requests and the steps it shares with the backup
// pass. The data module is the one implementation; the turn and the recovery see nothing
// else of it.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "base/Clock.h"
#include "logs/MaintenanceLog.h"
#include "maintenance/rebuild/CompanyDatabase.h"
#include "maintenance/rebuild/CycleJournal.h"
#include "maintenance/verify/VerifyCounts.h"
#include "server/RowSet.h"

namespace krv {

struct BackupMade;

// The company of a turn, from its row of the register.
struct DueCompany {
    std::string empresaId;
    std::string company;  // "{CODIGO} - {NOMBRE}", escaped
    std::string databasePath;
};

// Putting right a turn cut short.
class RecoveryHost {
public:
    virtual ~RecoveryHost() = default;

    virtual MaintenanceLog& log() = 0;
    // Where the lines go when no run log is open: the backup folder.
    virtual const std::string& runLogFolder() const = 0;
    // The journals, in the installation folder; each named by its full path in every
    // line that names it.
    virtual CycleJournals journals() const = 0;
    // Start of the database service of this machine; the state text. Never raises.
    virtual std::string startService() = 0;
    // The database service's name.
    virtual std::string serviceName() const = 0;
    // A pause between two starts (the service manager's own, which tests shorten).
    virtual void pauseBetweenStarts(std::uint32_t milliseconds) = 0;
    // How long a start waits for a stop or start that is still under way.
    virtual std::chrono::milliseconds serviceSettleLimit() const = 0;
    // A query on the admin database with the settings as taken, through a connection of
    // its own. Raises KrvError.
    virtual RowSet readRegister(const std::string& sql) = 0;
    // The server's hold on a company's database file (shutdown, header, rows).
    virtual CompanyDatabase companyDatabase() const = 0;
};

// A turn of the cycle.
class TurnHost : public RecoveryHost {
public:
    virtual const Clock& clock() const = 0;
    // Tells the progress sink, if any.
    virtual void progress(const std::string& company, const char* step,
                          const std::string& line = {}) = 0;
    // Stop of the database service of this machine; the state text. Never raises.
    virtual std::string stopService() = 0;
    // The free-space guard before the first stop; both logs say what is short.
    virtual bool roomForRebuild(const std::string& company, const std::string& databasePath) = 0;
    // Sets up the backup of a database of this machine and returns the backup file, a
    // free name in the backup folder.
    virtual std::string setUpBackup(const std::string& databasePath,
                                    const LocalDateTime& setUp) = 0;
    // Runs the backup set up, of the file `databaseName`: the records it wrote of each
    // table, as its verbose output tells them. Raises KrvError.
    virtual TableCounts runBackup(const std::string& company, const std::string& databaseName,
                                  const std::string& backupFile) = 0;
    // Detaches a backup that failed, quietly.
    virtual void abandonBackup() = 0;
    // Restores the backup file into a new database file; false when the restore failed
    // (both logs then say why). `restored`: the records it restored of each table, as its
    // verbose output tells them.
    virtual bool restore(const std::string& backupFile, const std::string& newDatabase,
                         TableCounts& restored) = 0;
    // The installation folder (the batch file's).
    virtual std::string installationFolder() const = 0;
    // The pause after the batch file's start: how long the turn waits for the batch file
    // to end before its time limit counts. Raises KrvError, saying why, when its setting
    // cannot be read.
    virtual std::chrono::milliseconds batchPause() const = 0;
    // True when the whole pause is taken even after the batch file has ended (a batch
    // file that leaves work running in the background). Raises KrvError as above.
    virtual bool batchPauseAlways() const = 0;
    // How long the batch file may work on the restored file after the pause. Raises
    // KrvError, saying why, when its setting cannot be read.
    virtual std::chrono::milliseconds batchWaitLimit() const = 0;
    // The rename of the swap, without replacing.
    virtual bool rename(const std::string& from, const std::string& to, std::string& error) = 0;
    // The off-site copy of the turn's backup, once the database is back in service.
    virtual void copyOffsite(const BackupMade& backup) = 0;
    // Connects to the admin database again. Raises KrvError.
    virtual void reconnect() = 0;
    // Runs a stamp statement on the register. Raises KrvError.
    virtual void stampRegister(const std::string& sql) = 0;
};

}  // namespace krv
