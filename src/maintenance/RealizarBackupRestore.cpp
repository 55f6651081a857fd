// The backup-restore cycle: for each company whose rebuild is due, a fresh backup is
// restored into a new file beside the database, checked, and swapped in while the
// database service is stopped. Nothing here ever replaces a database file, and the only
// files it deletes are its own: a restore file that was not swapped in, and the empty
// stand-in database of the freeze.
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
//   3. the database is brought online under that name, backed up, its rows counted,
//      and shut down again; the files are exchanged back and the stand-in deleted.
// At no moment can anybody reach the database at its path, so no attachment at all can
// write between the backup and the swap. As a last guard the header's next-transaction
// number is read when the database is back at its path and again right before the
// swap; the swap is refused if it moved. The journal names every file the turn has
// moved at each step, so a turn cut short anywhere is put right (PutBack).
#include <exception>
#include <string>

#include "base/KrvError.h"
#include "logs/LogEscape.h"
#include "maintenance/BackupNames.h"
#include "maintenance/BatchFile.h"
#include "maintenance/CompanyDatabase.h"
#include "maintenance/MaintenanceSql.h"
#include "maintenance/TDatosLic.h"
#include "platform/FileSystem.h"
#include "settings/TextRoutines.h"

namespace krv {

void TDatosLic::RealizarBackupRestore() {
    PrepararConexion();

    try {
        LimpiarConsulta(QEmpresas);
        QEmpresas.SQL = MaintenanceSql::kClockQuery;
        QEmpresas.Open();
        const std::string dia = TrimBlanks(QEmpresas.FieldByName("DIA").AsString());
        const std::string hora = TrimBlanks(QEmpresas.FieldByName("HORA").AsString());
        const std::string anno = TrimBlanks(QEmpresas.FieldByName("ANNO").AsString());
        LimpiarConsulta(QEmpresas);
        QEmpresas.SQL = values_.ManualRun ? MaintenanceSql::OperatorSelection(anno)
                                          : MaintenanceSql::WeekdaySelection(dia, hora);
        QEmpresas.Open();
    } catch (const std::exception&) {
        // Ends the block; the count below fails on the closed selection.
    }

    const int due = QEmpresas.RecordCount();
    if (due == 0) {
        return;
    }
    if (!ProcessDueCompanies(due, MaintenanceText::kCycleRunLogHeader,
                             [this] { return CycleTurn(); })) {
        return;
    }
    try {
        log_.WriteRunLog(MaintenanceText::kBackupRunLogFooter);
        log_.CloseRunLog();
    } catch (const std::exception&) {
    }
}

TDatosLic::TurnJournal::TurnJournal(TDatosLic& datos, const JournalEntry& entry)
    : datos_(datos), journal_(datos.Journal()), entry_(entry) {
    journal_.Begin(entry_);
}

TDatosLic::TurnJournal::~TurnJournal() {
    if (!finished_) {
        // Cut short by an error (a run log that cannot be written, the admin database
        // gone): put things right at once, as the next start would.
        try {
            datos_.PutBack(entry_, false);
        } catch (...) {
        }
    }
}

void TDatosLic::TurnJournal::update(const JournalEntry& entry) {
    journal_.Begin(entry);
    entry_ = entry;
}

void TDatosLic::TurnJournal::abandon() {
    finished_ = true;
    journal_.End();
}

bool TDatosLic::TurnJournal::finish() {
    finished_ = true;
    return datos_.PutBack(entry_, false);
}

bool TDatosLic::CycleTurn() {
    const std::string empresaId = QEmpresas.FieldByName("EMPRESAID").AsString();
    const std::string company = CompanyOf(QEmpresas);
    const std::string databasePath = QEmpresas.FieldByName("ARCHIVO").AsString();
    bool backupFailed = false;
    bool rebuilt = false;

    log_.WriteRunLog(MaintenanceText::kCycleTurnStartsRun + company);
    log_.AddActivity(MaintenanceText::kCycleTurnStarts + company);

    if (!BackupNames::RebuildFiles(databasePath, clock_.local())) {
        // No restore or copy name can be formed: the database stays where it is.
        log_.WriteRunLog(MaintenanceText::kNotGdb + company);
        log_.AddActivity(MaintenanceText::kNotGdb + company);
        return false;
    }
    if (Journal().Pending()) {
        // An interrupted turn that could not be put right: its journal is the only record
        // of where its files are, so no new turn may replace it.
        log_.WriteRunLog(MaintenanceText::kUnresolvedJournal + Journal().path());
        log_.AddActivity(MaintenanceText::kUnresolvedJournal + Journal().path());
        return false;
    }

    if (!RoomForTurn(company, databasePath, true)) {
        // Checked before the first stop: a rebuild that cannot be made costs no downtime.
        log_.WriteRunLogBlank();
        return false;
    }

    // The journal is kept from the first stop until the service runs again and the
    // database is online at its path, whatever happens in between.
    std::optional<TurnJournal> turn;
    try {
        turn.emplace(*this, JournalEntry{databasePath, "", "", "", ""});
    } catch (const std::exception& e) {
        log_.WriteRunLog(MaintenanceText::kJournalFailed + company + " " + e.what());
        log_.AddActivity(MaintenanceText::kJournalFailed + company + " " + e.what());
        return false;
    }

    Progress(company, ProgressText::kStopping);
    std::string state = DetenerServicio();
    if (state != ServiceText::kStopped) {
        log_.AddActivity(MaintenanceText::kStopFailed + company + "Mensaje: " + state);
        if (state == ServiceText::kOpenError) {
            // The service could not even be opened: nothing was stopped or moved.
            turn->abandon();
        } else {
            // A stop that did not complete may still complete: the service is not left
            // stopped by the cycle.
            turn->finish();
        }
        return false;
    }
    log_.AddActivity(MaintenanceText::kServiceStopped + company);

    const BackupNames::RebuildNames names =
        *BackupNames::RebuildFiles(databasePath, clock_.local());
    const JournalEntry atPath{databasePath, names.copyFile, names.restoreFile, "", ""};

    Progress(company, ProgressText::kStarting);
    state = IniciarServicio();
    if (state != ServiceText::kRunning) {
        log_.WriteRunLog(MaintenanceText::kStartFailed + company + "Mensaje: " + state);
        log_.AddActivity(MaintenanceText::kStartFailed + company + "Mensaje: " + state);
        // Started again (a stop still under way waited for, a failed start retried), or
        // the journal stays for the next pass or start.
        turn->finish();
        log_.WriteRunLogBlank();
        return false;
    }

    CompanyDatabase database(client_, password_);
    std::string backupTime;
    std::string backupFile;
    TableRows originalRows;
    std::uint64_t frozenAt = 0;
    try {
        log_.AddActivity(MaintenanceText::kServiceStarted + company);
        const LocalDateTime setUp = clock_.local();
        backupTime = BackupNames::TimeHHmm(setUp);
        backupFile = SetUpBackupRequest(databasePath, "localhost", setUp);
        log_.AddActivity(MaintenanceText::kCycleBackupStarts + company);

        Progress(company, ProgressText::kFreezing);
        turn->update(atPath);
        database.Shutdown(databasePath);
        database.CreatePlaceholder(names.hiddenFile);
        turn->update({databasePath, names.copyFile, names.restoreFile, names.hiddenFile,
                      FileIdentity(names.hiddenFile)});
        std::string error;
        if (!ExchangeFiles(databasePath, names.hiddenFile, error)) {
            throw KrvError(MaintenanceText::kCannotFreeze + EscapeControls(error));
        }
        database.BringOnline(names.hiddenFile);

        IBBackup.DatabaseName = names.hiddenFile;
        IBBackup.Verbose = true;
        IBBackup.SetActive(true);
        IBBackup.ServiceStart();
        log_.WriteRunLog(MaintenanceText::kBackupFile + EscapeControls(backupFile));
        ReadToEnd(IBBackup, company, ProgressText::kBackup);
        IBBackup.SetActive(false);

        Progress(company, ProgressText::kCounting);
        originalRows = database.CountRows(names.hiddenFile);
        database.Shutdown(names.hiddenFile);
        if (!ExchangeFiles(databasePath, names.hiddenFile, error)) {
            throw KrvError(MaintenanceText::kCannotFreeze + EscapeControls(error));
        }
        if (RemoveFile(names.hiddenFile, error)) {
            SyncFolderOf(databasePath);
        }
        turn->update(atPath);
        frozenAt = database.Header(databasePath).nextTransaction;
    } catch (const std::exception& e) {
        DetachQuietly(IBBackup);
        log_.WriteRunLog(MaintenanceText::kBackupWarning + std::string(e.what()));
        log_.AddActivity(MaintenanceText::kBackupWarning + std::string(e.what()) + company);
        backupFailed = true;
    }

    if (!backupFailed) {
        log_.AddActivity(MaintenanceText::kRestoreStarts + company);
        const bool restoreFileExisted = PathExists(names.restoreFile);
        if (restoreFileExisted) {
            // Not this turn's file: whatever becomes of the restore, it is not removed.
            turn->update({databasePath, names.copyFile, "", "", ""});
        }
        if (RestaurarBackup(backupFile, names.restoreFile)) {
            if (!restoreFileExisted) {
                // The restore's own new file, whatever the server left of it: nobody uses
                // it, and on a full volume it holds the space the databases need.
                RemoveOwnRestoreFile(names.restoreFile);
            }
        } else {
            log_.AddActivity(MaintenanceText::kRestoreFinished + company);
            rebuilt = RunBatchAndSwap(company, databasePath, names, originalRows, frozenAt);
        }
    }

    // The database back online at its path, the restore file not swapped in removed,
    // the service running; the journal ends only when all of that holds.
    turn->finish();

    // Only now, with the database back in service: a slow upload must not lengthen the
    // time its users are shut out.
    if (!backupFailed) {
        CopyOffsite(company, empresaId, databasePath, backupFile, backupTime);
    }

    // Connect again; a failure here ends the cycle.
    BDAdmin.Close();
    BDAdmin.Open();

    if (!rebuilt) {
        // The database was not rebuilt: the row keeps the date of its last rebuild.
        log_.WriteRunLog(MaintenanceText::kCycleNotFinished);
    } else {
        try {
            if (!MaintenanceSql::IsWholeNumber(empresaId)) {
                throw KrvError(MaintenanceText::kBadCompanyKey + empresaId);
            }
            LimpiarConsulta(QConsultaEmpresas);
            QConsultaEmpresas.SQL = {MaintenanceSql::RestoreStamp(
                TGlobal::DateToMDY(clock_.local()), backupTime, empresaId)};
            QConsultaEmpresas.ExecQuery();
            log_.WriteRunLog(MaintenanceText::kCycleFinished);
            log_.WriteRunLogBlank();
        } catch (const std::exception&) {
            rebuilt = false;
        }
    }
    log_.WriteRunLogBlank();
    return rebuilt;
}

bool TDatosLic::RunBatchAndSwap(const std::string& company, const std::string& databasePath,
                                const BackupNames::RebuildNames& names,
                                const TableRows& originalRows, std::uint64_t frozenAt) {
    Progress(company, ProgressText::kBatch);
    BatchFileStart start = BatchFile::Start(global_.WorkDir(), names.restoreFile);
    std::optional<BatchFile>& batch = start.batch;
    if (start.missing) {
        log_.WriteRunLog(MaintenanceText::kBatchMissing);
    } else if (!batch) {
        // As after a batch file that fails: the check below decides on the swap.
        const std::string line = MaintenanceText::kBatchNotRun + start.whyNotRun + ": " + company;
        log_.WriteRunLog(line);
        log_.AddActivity(line);
    }
    clock_.sleepFor(kBatchPause);
    if (batch) {
        // The batch file works on the restored file: it must have ended before the
        // file is checked and swapped in.
        const std::optional<int> exitCode = batch->WaitAtMost(BatchWaitLimit());
        if (!exitCode) {
            log_.WriteRunLog(MaintenanceText::kBatchHung + company);
            log_.AddActivity(MaintenanceText::kBatchHung + company);
            return false;
        }
        if (*exitCode != 0) {
            log_.WriteRunLog(MaintenanceText::kBatchFailed + std::to_string(*exitCode));
        }
    }

    Progress(company, ProgressText::kCheck);
    CompanyDatabase database(client_, password_);
    try {
        CheckRestored(database, names.restoreFile, originalRows);
        if (database.Header(databasePath).nextTransaction != frozenAt) {
            throw KrvError(MaintenanceText::kChangedWhileFrozen + EscapeControls(databasePath));
        }
    } catch (const std::exception& e) {
        log_.WriteRunLog(MaintenanceText::kRestoredRejected + std::string(e.what()));
        log_.AddActivity(MaintenanceText::kRestoredRejected + std::string(e.what()) + " " +
                         company);
        return false;
    }
    log_.AddActivity(MaintenanceText::kRenaming + company);

    Progress(company, ProgressText::kSwap);
    std::string state = DetenerServicio();
    if (state != ServiceText::kStopped) {
        log_.WriteRunLog(MaintenanceText::kSecondStopFailed + company + "Mensaje: " + state);
        log_.AddActivity(MaintenanceText::kSecondStopFailed + company + "Mensaje: " + state);
        return false;
    }

    const bool swapped = SwapIn(databasePath, names);

    state = IniciarServicio();
    if (state != ServiceText::kRunning) {
        log_.AddActivityRaw(state);
        log_.WriteRunLog(MaintenanceText::kStartFailed + company + "Mensaje: " + state);
    }
    return swapped;
}

void TDatosLic::CheckRestored(CompanyDatabase& database, const std::string& restored,
                              const TableRows& originalRows) {
    // Online (the restore, or the batch file after it, brought it online), open through
    // the server, and the same tables with the same rows as the frozen original.
    const DatabaseHeader header = database.Header(restored);
    if (header.shutDown) {
        throw KrvError(MaintenanceText::kRestoredOffline + header.attributes);
    }
    const std::string difference =
        CompanyDatabase::FirstDifference(originalRows, database.CountRows(restored));
    if (!difference.empty()) {
        throw KrvError(MaintenanceText::kRestoredRowsDiffer + difference);
    }
}

void TDatosLic::RemoveOwnRestoreFile(const std::string& restoreFile) {
    std::string error;
    if (!PathExists(restoreFile)) {
        return;
    }
    if (RemoveFile(restoreFile, error)) {
        SyncFolderOf(restoreFile);
        log_.WriteRunLog(MaintenanceText::kRestoreFileRemoved + EscapeControls(restoreFile));
    } else {
        log_.WriteRunLog(MaintenanceText::kRestoreFileKept + EscapeControls(error));
    }
}

bool TDatosLic::SwapIn(const std::string& databasePath, const BackupNames::RebuildNames& names) {
    std::string error;
    if (!renameFile_(databasePath, names.copyFile, error)) {
        log_.WriteRunLog(MaintenanceText::kRenameFailed + EscapeControls(error));
        log_.AddActivity(MaintenanceText::kRenameFailed + EscapeControls(error));
        return false;
    }
    if (!renameFile_(names.restoreFile, databasePath, error)) {
        // Put the former database back at its path before anything else.
        std::string undoError;
        const bool undone = renameFile_(names.copyFile, databasePath, undoError);
        SyncFolderOf(databasePath);
        log_.WriteRunLog(MaintenanceText::kRenameFailed + EscapeControls(error));
        log_.AddActivity(MaintenanceText::kRenameFailed + EscapeControls(error));
        if (undone) {
            log_.WriteRunLog(MaintenanceText::kOriginalKept + EscapeControls(databasePath));
            log_.AddActivity(MaintenanceText::kOriginalKept + EscapeControls(databasePath));
        } else {
            const std::string where = EscapeControls(names.copyFile + " (" + undoError + ")");
            log_.WriteRunLog(MaintenanceText::kOriginalMoved + where);
            log_.AddActivity(MaintenanceText::kOriginalMoved + where);
        }
        return false;
    }
    SyncFolderOf(databasePath);
    return true;
}

bool TDatosLic::RestaurarBackup(const std::string& backupFile, const std::string& newDatabase) {
    bool failed = false;
    try {
        IBRestore.BackupFile = {backupFile};
        IBRestore.DatabaseName = {newDatabase};
        IBRestore.LoginPrompt = false;
        IBRestore.Params = {std::string("user_name=") + AdminText::kAdminUser,
                            "password=" + password_};
        IBRestore.ServerName = "localhost";
        IBRestore.PageSize = 8192;
        IBRestore.Options = {RestoreOption::Replace, RestoreOption::CreateNewDB};
        IBRestore.Verbose = true;
        // A database left shut down (an index that could not be activated) goes to the
        // batch file, which may bring it online; the check after it decides.
        IBRestore.RequireOnline = false;
        IBRestore.SetActive(true);
        IBRestore.ServiceStart();
        ReadToEnd(IBRestore, CompanyOf(QEmpresas), ProgressText::kRestore);
        IBRestore.SetActive(false);
    } catch (const std::exception& e) {
        DetachQuietly(IBRestore);
        const std::string company = CompanyOf(QEmpresas);
        log_.WriteRunLog(MaintenanceText::kRestoreErrorRun + std::string(e.what()) + company);
        log_.AddActivity(MaintenanceText::kRestoreError + std::string(e.what()) + company);
        failed = true;
    }
    return failed;
}

}  // namespace krv
