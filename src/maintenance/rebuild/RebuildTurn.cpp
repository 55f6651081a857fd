// One company's turn of the backup-restore cycle: a fresh backup is restored into a new
// file beside the database, checked, and swapped in while the database service is
// stopped. Nothing here ever replaces a database file, and the only files it deletes are
// its own: a restore file that was not swapped in, and the empty stand-in database of the
// freeze.
//
// The freeze. From the backup to the swap, the company database must not change: a
// write committed after the backup began would be missing from the rebuilt database.
// The server's shutdown modes alone leave gaps (single-user maintenance still lets one
// SYSDBA attachment in whenever the backup is not attached, and a full shutdown refuses
// the backup itself), so the turn works like this:
//   1. full shutdown of the database: every attachment is forced off, none gets in;
//   2. an empty database, shut down as well, is made beside it, and the two files are
//      exchanged in one step: the path now holds the stand-in (whoever opens it is told
//      that the database is shut down) and the database lies under a name that nobody
//      but this turn knows;
//   3. the database is brought online under that name, backed up (the backup's output
//      tells the records it wrote of each table), and shut down again; the files are
//      exchanged back and the stand-in deleted.
// At no moment can anybody reach the database at its path, so no attachment at all can
// write between the backup and the swap. As a last guard the header's next-transaction
// number is read when the database is back at its path and again right before the
// swap; the swap is refused if it moved. The journal names every file the turn has
// moved at each step, so a turn cut short anywhere is put right (CycleRecovery.h).
#include "maintenance/rebuild/RebuildTurn.h"

#include <exception>
#include <string>
#include <utility>

#include "base/ControlEscape.h"
#include "base/KrvError.h"
#include "base/Progress.h"
#include "maintenance/offsite/OffsiteStep.h"
#include "maintenance/pass/BackupPassText.h"
#include "maintenance/pass/MaintenanceSql.h"
#include "maintenance/rebuild/BatchFile.h"
#include "maintenance/rebuild/CycleRecovery.h"
#include "maintenance/rebuild/CycleText.h"
#include "maintenance/rebuild/RestoredFileCheck.h"
#include "platform/FileSystem.h"
#include "server/ControlServicios.h"
#include "settings/TGlobal.h"

namespace krv {

TurnJournal::TurnJournal(CycleJournal journal, const JournalEntry& entry, PutBack putBack)
    : journal_(std::move(journal)), entry_(entry), putBack_(std::move(putBack)) {
    journal_.Begin(entry_);
}

TurnJournal::~TurnJournal() {
    if (!finished_) {
        // Cut short by an error (a run log that cannot be written, the admin database
        // gone): put things right at once, as the next start would.
        try {
            putBack_(entry_, touched_);
        } catch (...) {
        }
    }
}

void TurnJournal::update(const JournalEntry& entry) {
    journal_.Begin(entry);
    entry_ = entry;
}

void TurnJournal::abandon() {
    finished_ = true;
    journal_.End();
}

bool TurnJournal::finish() {
    finished_ = true;
    return putBack_(entry_, touched_);
}

RebuildTurn::RebuildTurn(TurnHost& host, const DueCompany& due, RebuildPreflight& preflight)
    : host_(host),
      preflight_(preflight),
      empresaId_(due.empresaId),
      company_(due.company),
      databasePath_(due.databasePath) {}

void RebuildTurn::bothLogs(const std::string& line) {
    host_.log().WriteRunLog(line);
    host_.log().AddActivity(line);
}

bool RebuildTurn::run() {
    MaintenanceLog& log = host_.log();
    log.WriteRunLog(CycleText::kCycleTurnStartsRun + company_);
    log.AddActivity(CycleText::kCycleTurnStarts + company_);
    if (!mayBegin() || !beginJournal() || !stopAndStart()) {
        return false;
    }

    const bool backedUp = freezeAndBackUp();
    bool rebuilt = backedUp && restoreAndSwap();

    // The database back online at its path, the restore file not swapped in removed,
    // the service running; the journal ends only when all of that holds.
    journal_->finish();

    // Only now, with the database back in service: a slow upload must not lengthen the
    // time its users are shut out.
    if (backedUp) {
        host_.copyOffsite({company_, empresaId_, databasePath_, backupFile_, backupTime_});
    }

    // Connect again; a failure here ends the cycle.
    host_.reconnect();

    if (!rebuilt) {
        // The database was not rebuilt: the row keeps the date of its last rebuild.
        log.WriteRunLog(CycleText::kCycleNotFinished);
    } else {
        rebuilt = stamp();
    }
    log.WriteRunLogBlank();
    return rebuilt;
}

bool RebuildTurn::mayBegin() {
    // Everything here is checked before the first stop: a rebuild that cannot be made
    // costs no downtime.
    host_.progress(company_, ProgressText::kPreflight);
    const PreflightOutcome preflight = preflight_.check(databasePath_);
    if (!preflight.problem.empty()) {
        bothLogs(CycleText::kNotRebuilt + company_ + ": " + preflight.problem);
        host_.log().WriteRunLogBlank();
        return false;
    }
    // A link is followed: the real file is frozen, backed up and swapped, and the link
    // keeps leading to it.
    databasePath_ = preflight.realPath;
    if (!BackupNames::RebuildFiles(databasePath_, host_.clock().local())) {
        // No restore or copy name can be formed: the database stays where it is.
        bothLogs(CycleText::kNotGdb + company_);
        return false;
    }
    if (const std::optional<CycleJournals::Pending> blocking =
            host_.journals().blocking(databasePath_)) {
        // An interrupted turn on this database that could not be put right: its journal
        // is the only record of where its files are, so no new turn may replace it.
        bothLogs(CycleText::kUnresolvedJournal + EscapeControls(blocking->path));
        return false;
    }
    try {
        const DatabaseHeader header = host_.companyDatabase().Header(databasePath_);
        if (header.shutDown) {
            // Shut down by an administrator: the rebuild would bring it online.
            bothLogs(CycleText::kAlreadyShutDown + company_ + " " + EscapeControls(databasePath_) +
                     " (" + EscapeControls(header.attributes) + ")");
            host_.log().WriteRunLogBlank();
            return false;
        }
    } catch (const std::exception& e) {
        bothLogs(CycleText::kNotRebuilt + company_ + ": " + CycleText::kHeaderUnreadable +
                 EscapeControls(databasePath_) + ": " + e.what());
        host_.log().WriteRunLogBlank();
        return false;
    }
    try {
        batchPause_ = host_.batchPause();
        batchPauseAlways_ = host_.batchPauseAlways();
    } catch (const std::exception& e) {
        bothLogs(CycleText::kBadBatchPause + company_ + ": " + e.what());
        return false;
    }
    try {
        batchWaitLimit_ = host_.batchWaitLimit();
    } catch (const std::exception& e) {
        bothLogs(CycleText::kBadBatchTimeout + company_ + ": " + e.what());
        return false;
    }
    if (!host_.roomForRebuild(company_, databasePath_)) {
        // Checked before the first stop: a rebuild that cannot be made costs no downtime.
        host_.log().WriteRunLogBlank();
        return false;
    }
    return true;
}

bool RebuildTurn::beginJournal() {
    // The journal is kept from the first stop until the service runs again and the
    // database is online at its path, whatever happens in between.
    try {
        const CycleJournal journal = host_.journals().forDatabase(databasePath_);
        journal_.emplace(journal, JournalEntry{databasePath_, "", "", "", ""},
                         [&host = host_, journal](const JournalEntry& entry, bool touched) {
                             return CycleRecovery(host).putBack(journal, entry, false, touched);
                         });
    } catch (const std::exception& e) {
        bothLogs(CycleText::kJournalFailed + company_ + " " + e.what());
        return false;
    }
    return true;
}

bool RebuildTurn::stopAndStart() {
    MaintenanceLog& log = host_.log();
    host_.progress(company_, ProgressText::kStopping);
    std::string state = host_.stopService();
    if (state != ServiceText::kStopped) {
        log.AddActivity(CycleText::kStopFailed + company_ + "Mensaje: " + state);
        if (state == ServiceText::kOpenError) {
            // The service could not even be opened: nothing was stopped or moved.
            journal_->abandon();
        } else {
            // A stop that did not complete may still complete: the service is not left
            // stopped by the cycle.
            journal_->finish();
        }
        return false;
    }
    log.AddActivity(CycleText::kServiceStopped + company_);

    names_ = *BackupNames::RebuildFiles(databasePath_, host_.clock().local());
    atPath_ = JournalEntry{databasePath_, names_.copyFile, names_.restoreFile, "", ""};

    host_.progress(company_, ProgressText::kStarting);
    state = host_.startService();
    if (state != ServiceText::kRunning) {
        bothLogs(CycleText::kStartFailed + company_ + "Mensaje: " + state);
        // Started again (a stop still under way waited for, a failed start retried), or
        // the journal stays for the next pass or start.
        journal_->finish();
        log.WriteRunLogBlank();
        return false;
    }
    return true;
}

bool RebuildTurn::freezeAndBackUp() {
    MaintenanceLog& log = host_.log();
    CompanyDatabase database = host_.companyDatabase();
    try {
        log.AddActivity(CycleText::kServiceStarted + company_);
        const LocalDateTime setUp = host_.clock().local();
        backupTime_ = BackupNames::TimeHHmm(setUp);
        backupFile_ = host_.setUpBackup(databasePath_, setUp);
        log.AddActivity(CycleText::kCycleBackupStarts + company_);

        host_.progress(company_, ProgressText::kFreezing);
        // The stand-in's name is in the journal before the server makes it, so that a
        // turn cut short right after leaves no stand-in behind: whatever is at that name
        // until its identity is journaled is this turn's. A file already there is not.
        if (PathExists(names_.hiddenFile)) {
            throw KrvError(CycleText::kCannotFreeze + names_.hiddenFile + CycleText::kNameTaken);
        }
        journal_->update(
            {databasePath_, names_.copyFile, names_.restoreFile, names_.hiddenFile, ""});
        journal_->touch();
        database.Shutdown(databasePath_);
        database.CreatePlaceholder(names_.hiddenFile);
        journal_->update({databasePath_, names_.copyFile, names_.restoreFile, names_.hiddenFile,
                          FileIdentity(names_.hiddenFile)});
        std::string error;
        if (!ExchangeFiles(databasePath_, names_.hiddenFile, error)) {
            throw KrvError(CycleText::kCannotFreeze + EscapeControls(error));
        }
        database.BringOnline(names_.hiddenFile);

        // The records written of each table, in the server's own words: compared with
        // those the restore tells, they need no read of the database.
        writtenRecords_ = host_.runBackup(company_, names_.hiddenFile, backupFile_);

        database.Shutdown(names_.hiddenFile);
        if (!ExchangeFiles(databasePath_, names_.hiddenFile, error)) {
            throw KrvError(CycleText::kCannotFreeze + EscapeControls(error));
        }
        if (RemoveFile(names_.hiddenFile, error)) {
            SyncFolderOf(databasePath_);
        }
        journal_->update(atPath_);
        frozenAt_ = database.Header(databasePath_).nextTransaction;
    } catch (const std::exception& e) {
        host_.abandonBackup();
        log.WriteRunLog(BackupPassText::kBackupWarning + std::string(e.what()));
        log.AddActivity(BackupPassText::kBackupWarning + std::string(e.what()) + company_);
        return false;
    }
    return true;
}

bool RebuildTurn::restoreAndSwap() {
    host_.log().AddActivity(CycleText::kRestoreStarts + company_);
    const bool restoreFileExisted = PathExists(names_.restoreFile);
    if (restoreFileExisted) {
        // Not this turn's file: whatever becomes of the restore, it is not removed.
        journal_->update({databasePath_, names_.copyFile, "", "", ""});
    }
    if (!host_.restore(backupFile_, names_.restoreFile, restoredRecords_)) {
        if (!restoreFileExisted) {
            // The restore's own new file, whatever the server left of it: nobody uses
            // it, and on a full volume it holds the space the databases need.
            removeOwnRestoreFile();
        }
        return false;
    }
    host_.log().AddActivity(CycleText::kRestoreFinished + company_);
    return runBatchFile() && checkAndSwap();
}

bool RebuildTurn::runBatchFile() {
    MaintenanceLog& log = host_.log();
    host_.progress(company_, ProgressText::kBatch);
    BatchFileStart start = BatchFile::Start(host_.installationFolder(), names_.restoreFile);
    std::optional<BatchFile>& batch = start.batch;
    if (start.missing) {
        log.WriteRunLog(CycleText::kBatchMissing);
    } else if (!batch) {
        // As after a batch file that fails: the check below decides on the swap.
        bothLogs(CycleText::kBatchNotRun + start.whyNotRun + ": " + company_);
    }
    if (!batch) {
        // Nothing runs on the restored file: nothing to wait for.
        return true;
    }
    // The batch file works on the restored file: it must have ended before the file is
    // checked and swapped in. The pause is the time it is given before its time limit
    // counts; once it has ended the turn goes on, unless the operator asked for the
    // whole pause (a batch file that leaves work running in the background).
    std::optional<int> exitCode;
    if (batchPauseAlways_) {
        host_.clock().sleepFor(batchPause_);
    } else {
        exitCode = batch->WaitLeavingRunning(batchPause_);
    }
    if (!exitCode) {
        exitCode = batch->WaitAtMost(batchWaitLimit_);
    }
    if (!exitCode) {
        bothLogs(CycleText::kBatchHung + company_);
        return false;
    }
    if (*exitCode != 0) {
        log.WriteRunLog(CycleText::kBatchFailed + std::to_string(*exitCode));
    }
    return true;
}

bool RebuildTurn::checkAndSwap() {
    MaintenanceLog& log = host_.log();
    host_.progress(company_, ProgressText::kCheck);
    CompanyDatabase database = host_.companyDatabase();
    try {
        CheckRestoredFile(database, names_.restoreFile, databasePath_, writtenRecords_,
                          restoredRecords_, frozenAt_);
    } catch (const std::exception& e) {
        log.WriteRunLog(CycleText::kRestoredRejected + std::string(e.what()));
        log.AddActivity(CycleText::kRestoredRejected + std::string(e.what()) + " " + company_);
        return false;
    }
    log.AddActivity(CycleText::kRenaming + company_);

    host_.progress(company_, ProgressText::kSwap);
    std::string state = host_.stopService();
    if (state != ServiceText::kStopped) {
        bothLogs(CycleText::kSecondStopFailed + company_ + "Mensaje: " + state);
        return false;
    }

    const bool swapped = swapIn();

    state = host_.startService();
    if (state != ServiceText::kRunning) {
        log.AddActivityRaw(state);
        log.WriteRunLog(CycleText::kStartFailed + company_ + "Mensaje: " + state);
    }
    return swapped;
}

bool RebuildTurn::swapIn() {
    std::string error;
    if (!host_.rename(databasePath_, names_.copyFile, error)) {
        bothLogs(CycleText::kRenameFailed + EscapeControls(error));
        return false;
    }
    if (!host_.rename(names_.restoreFile, databasePath_, error)) {
        // Put the former database back at its path before anything else.
        std::string undoError;
        const bool undone = host_.rename(names_.copyFile, databasePath_, undoError);
        SyncFolderOf(databasePath_);
        bothLogs(CycleText::kRenameFailed + EscapeControls(error));
        if (undone) {
            bothLogs(CycleText::kOriginalKept + EscapeControls(databasePath_));
        } else {
            bothLogs(CycleText::kOriginalMoved +
                     EscapeControls(names_.copyFile + " (" + undoError + ")"));
        }
        return false;
    }
    SyncFolderOf(databasePath_);
    return true;
}

void RebuildTurn::removeOwnRestoreFile() {
    const std::string& restoreFile = names_.restoreFile;
    std::string error;
    if (!PathExists(restoreFile)) {
        return;
    }
    if (RemoveFile(restoreFile, error)) {
        SyncFolderOf(restoreFile);
        host_.log().WriteRunLog(CycleText::kRestoreFileRemoved + EscapeControls(restoreFile));
    } else {
        host_.log().WriteRunLog(CycleText::kRestoreFileKept + EscapeControls(error));
    }
}

bool RebuildTurn::stamp() {
    try {
        if (!MaintenanceSql::IsWholeNumber(empresaId_)) {
            throw KrvError(BackupPassText::kBadCompanyKey + empresaId_);
        }
        host_.stampRegister(MaintenanceSql::RestoreStamp(TGlobal::DateToMDY(host_.clock().local()),
                                                         backupTime_, empresaId_));
        host_.log().WriteRunLog(CycleText::kCycleFinished);
        host_.log().WriteRunLogBlank();
    } catch (const std::exception&) {
        return false;
    }
    return true;
}

}  // namespace krv
