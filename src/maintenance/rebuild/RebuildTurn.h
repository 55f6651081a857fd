// One company's turn of the backup-restore cycle (RealizarBackupRestore), on the current
// row of QEmpresas: the checks before anything is stopped, the first stop and start, the
// freeze and the backup, the restore, the batch file, the check of the restored file, the
// swap between the second stop and start, and the stamp. The turn's journal is kept from
// the first stop until the database is back online at its path with the service running.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "maintenance/pass/BackupNames.h"
#include "maintenance/rebuild/CompanyDatabase.h"
#include "maintenance/rebuild/CycleHost.h"
#include "maintenance/rebuild/CycleJournal.h"
#include "maintenance/rebuild/RebuildPreflight.h"
#include "maintenance/verify/VerifyCounts.h"

namespace krv {

// The journal of one turn, rewritten as the turn moves files; whatever way the turn ends,
// finish (or, on an error, the destructor) puts things right through `putBack`, which is
// told whether the turn had touched the database yet (shut it down or moved a file).
class TurnJournal {
public:
    using PutBack = std::function<bool(const JournalEntry&, bool touched)>;
    // Writes the first entry; raises KrvError when it cannot.
    TurnJournal(CycleJournal journal, const JournalEntry& entry, PutBack putBack);
    ~TurnJournal();
    TurnJournal(const TurnJournal&) = delete;
    TurnJournal& operator=(const TurnJournal&) = delete;
    void update(const JournalEntry& entry);
    // From here on the database may be shut down or moved.
    void touch() { touched_ = true; }
    // Puts back what the entry names; true when nothing is left to put right.
    bool finish();
    // Ends the journal when the turn has touched nothing.
    void abandon();

private:
    CycleJournal journal_;
    JournalEntry entry_;
    PutBack putBack_;
    bool finished_ = false;
    bool touched_ = false;
};

class RebuildTurn {
public:
    // `preflight` is the cycle run's: it knows the files that earlier turns named.
    RebuildTurn(TurnHost& host, const DueCompany& due, RebuildPreflight& preflight);
    // True when the database was rebuilt and stamped.
    bool run();

private:
    // The preflight's checks, a database with cycle names, no journal of it left
    // unresolved, not shut down, room on the volumes.
    bool mayBegin();
    bool beginJournal();
    // The first stop and start of the service; the names are taken after the stop.
    bool stopAndStart();
    // The freeze, the backup of the frozen database, and the database back at its path,
    // shut down; false (both logs say why) when any of it failed.
    bool freezeAndBackUp();
    // The restore and, when it succeeded, the batch file and the swap.
    bool restoreAndSwap();
    // The batch file and its wait; false when it did not end in time.
    bool runBatchFile();
    // The check of the restored file, the second stop, the swap, the second start.
    bool checkAndSwap();
    // The two renames; on failure the former database is back at its path.
    bool swapIn();
    // Removes a restore file that this turn's restore created; a run-log line says so.
    void removeOwnRestoreFile();
    // The last-cycle stamp of a rebuilt database; false when it could not be written.
    bool stamp();
    void bothLogs(const std::string& line);

    TurnHost& host_;
    RebuildPreflight& preflight_;
    const std::string empresaId_;
    const std::string company_;
    // ARCHIVO until the preflight, then the real file it leads to.
    std::string databasePath_;
    BackupNames::RebuildNames names_;
    // The journal's entry while the database is at its path.
    JournalEntry atPath_;
    std::optional<TurnJournal> journal_;
    std::string backupTime_;
    std::string backupFile_;
    // The records of each table that the backup wrote and the restore restored.
    TableCounts writtenRecords_;
    TableCounts restoredRecords_;
    std::uint64_t frozenAt_ = 0;
    // The batch file's pause and time limit, read before the first stop.
    std::chrono::milliseconds batchPause_{};
    bool batchPauseAlways_ = false;
    std::chrono::milliseconds batchWaitLimit_{};
};

}  // namespace krv
