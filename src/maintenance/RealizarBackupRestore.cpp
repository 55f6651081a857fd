// The backup-restore cycle: for each company whose rebuild is due, a fresh backup is
// restored into a new file beside the database, checked, and swapped in while the
// database service is stopped. Nothing here ever deletes or replaces a database file.
#include <exception>
#include <string>

#include "app/KrvError.h"
#include "maintenance/BackupNames.h"
#include "maintenance/BatchFile.h"
#include "maintenance/FileSwap.h"
#include "maintenance/MaintenanceSql.h"
#include "maintenance/TDatosLic.h"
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

    // The journal is kept while the service is stopped by this turn (around the first
    // stop and start, and around the swap), so that a turn cut short there is put right.
    std::optional<JournalWindow> window;
    try {
        window.emplace(*this, JournalEntry{databasePath, "", ""});
    } catch (const std::exception& e) {
        log_.WriteRunLog(MaintenanceText::kJournalFailed + company + " " + e.what());
        log_.AddActivity(MaintenanceText::kJournalFailed + company + " " + e.what());
        return false;
    }

    Progress(company, ProgressText::kStopping);
    std::string state = DetenerServicio();
    if (state != ServiceText::kStopped) {
        log_.AddActivity(MaintenanceText::kStopFailed + company + "Mensaje: " + state);
        if (state != ServiceText::kOpenError) {
            // A stop that did not complete may still complete: the service is not left
            // stopped by the cycle.
            EnsureServiceRunning();
        }
        return false;
    }
    log_.AddActivity(MaintenanceText::kServiceStopped + company);

    const BackupNames::RebuildNames names =
        *BackupNames::RebuildFiles(databasePath, clock_.local());

    Progress(company, ProgressText::kStarting);
    state = IniciarServicio();
    window.reset();
    if (state != ServiceText::kRunning) {
        log_.WriteRunLog(MaintenanceText::kStartFailed + company + "Mensaje: " + state);
        log_.AddActivity(MaintenanceText::kStartFailed + company + "Mensaje: " + state);
        log_.WriteRunLogBlank();
        return false;
    }

    std::string backupTime;
    std::string backupFile;
    try {
        log_.AddActivity(MaintenanceText::kServiceStarted + company);
        const LocalDateTime setUp = clock_.local();
        backupTime = BackupNames::TimeHHmm(setUp);
        backupFile = SetUpBackupRequest(databasePath, "localhost", setUp);
        log_.AddActivity(MaintenanceText::kCycleBackupStarts + company);
        IBBackup.Verbose = true;
        IBBackup.SetActive(true);
        IBBackup.ServiceStart();
        log_.WriteRunLog(MaintenanceText::kBackupFile + backupFile);
        ReadToEnd(IBBackup, company, ProgressText::kBackup);
        IBBackup.SetActive(false);
    } catch (const std::exception& e) {
        DetachQuietly(IBBackup);
        log_.WriteRunLog(MaintenanceText::kBackupWarning + std::string(e.what()));
        log_.AddActivity(MaintenanceText::kBackupWarning + std::string(e.what()) + company);
        backupFailed = true;
    }

    if (!backupFailed) {
        log_.AddActivity(MaintenanceText::kRestoreStarts + company);
        if (!RestaurarBackup(backupFile, names.restoreFile)) {
            log_.AddActivity(MaintenanceText::kRestoreFinished + company);
            rebuilt = RunBatchAndSwap(company, databasePath, names);
        }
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
                                const BackupNames::RebuildNames& names) {
    Progress(company, ProgressText::kBatch);
    std::optional<BatchFile> batch = BatchFile::Start(global_.WorkDir(), names.restoreFile);
    if (!batch) {
        log_.WriteRunLog(MaintenanceText::kBatchMissing);
    }
    clock_.sleepFor(kBatchPause);
    if (batch) {
        // The batch file works on the restored file: it must have ended before the
        // file is swapped in and the server opens it.
        const std::optional<int> exitCode = batch->WaitAtMost(batchWaitLimit_);
        if (!exitCode) {
            log_.WriteRunLog(MaintenanceText::kBatchHung + company);
            log_.AddActivity(MaintenanceText::kBatchHung + company);
            return false;
        }
        if (*exitCode != 0) {
            log_.WriteRunLog(MaintenanceText::kBatchFailed + std::to_string(*exitCode));
        }
    }
    log_.AddActivity(MaintenanceText::kRenaming + company);

    JournalWindow window(*this, {databasePath, names.copyFile, names.restoreFile});
    Progress(company, ProgressText::kSwap);
    std::string state = DetenerServicio();
    if (state != ServiceText::kStopped) {
        log_.WriteRunLog(MaintenanceText::kSecondStopFailed + company + "Mensaje: " + state);
        log_.AddActivity(MaintenanceText::kSecondStopFailed + company + "Mensaje: " + state);
        EnsureServiceRunning();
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

bool TDatosLic::SwapIn(const std::string& databasePath, const BackupNames::RebuildNames& names) {
    std::string error;
    if (!renameFile_(databasePath, names.copyFile, error)) {
        log_.WriteRunLog(MaintenanceText::kRenameFailed + error);
        log_.AddActivity(MaintenanceText::kRenameFailed + error);
        return false;
    }
    if (!renameFile_(names.restoreFile, databasePath, error)) {
        // Put the former database back at its path before anything else.
        std::string undoError;
        const bool undone = renameFile_(names.copyFile, databasePath, undoError);
        SyncFolderOf(databasePath);
        log_.WriteRunLog(MaintenanceText::kRenameFailed + error);
        log_.AddActivity(MaintenanceText::kRenameFailed + error);
        if (undone) {
            log_.WriteRunLog(MaintenanceText::kOriginalKept + databasePath);
            log_.AddActivity(MaintenanceText::kOriginalKept + databasePath);
        } else {
            const std::string where = names.copyFile + " (" + undoError + ")";
            log_.WriteRunLog(MaintenanceText::kOriginalMoved + where);
            log_.AddActivity(MaintenanceText::kOriginalMoved + where);
        }
        return false;
    }
    SyncFolderOf(databasePath);
    return true;
}

void TDatosLic::EnsureServiceRunning() {
    const std::string state = IniciarServicio();
    if (state != ServiceText::kRunning) {
        log_.AddActivityRaw(state);
    }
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
        IBRestore.SetActive(true);
        IBRestore.ServiceStart();
        ReadToEnd(IBRestore, CompanyOf(QEmpresas), ProgressText::kRestore);
        IBRestore.SetActive(false);
        CheckRestored(QEmpresas.FieldByName("ARCHIVO").AsString(), newDatabase);
    } catch (const std::exception& e) {
        DetachQuietly(IBRestore);
        const std::string company = CompanyOf(QEmpresas);
        log_.WriteRunLog(MaintenanceText::kRestoreErrorRun + std::string(e.what()) + company);
        log_.AddActivity(MaintenanceText::kRestoreError + std::string(e.what()) + company);
        failed = true;
    }
    return failed;
}

namespace {
constexpr const char* kUserTables =
    "SELECT COUNT(*) FROM RDB$RELATIONS WHERE COALESCE(RDB$SYSTEM_FLAG, 0) = 0";

std::string userTables(TDatabaseConnection& connection, const std::string& path) {
    connection.DatabaseName = "localhost:" + path;
    connection.Open();
    const RowSet rows = connection.Execute(kUserTables, true);
    connection.Close();
    return rows.rows.at(0).at(0).AsString();
}
}  // namespace

void TDatosLic::CheckRestored(const std::string& original, const std::string& restored) {
    // The restored file must open through the server (the restore has already checked
    // that it is online) and hold as many tables as the database it replaces.
    TDatabaseConnection connection(client_);
    connection.UserName = AdminText::kAdminUser;
    connection.Password = password_;
    connection.SQLDialect = 1;
    const std::string restoredTables = userTables(connection, restored);
    const std::string originalTables = userTables(connection, original);
    if (restoredTables != originalTables) {
        throw KrvError(std::string(MaintenanceText::kRestoredTablesDiffer) + restoredTables +
                       " / " + originalTables + " ");
    }
}

TDatosLic::JournalWindow::JournalWindow(TDatosLic& datos, const JournalEntry& entry)
    : datos_(datos), journal_(datos.Journal()) {
    journal_.Begin(entry);
}

TDatosLic::JournalWindow::~JournalWindow() {
    if (std::uncaught_exceptions() > 0) {
        // Cut short by an error (a run log that cannot be written) while the service may
        // be stopped: put things right at once, as the next pass would.
        try {
            datos_.RecoverInterruptedCycle();
        } catch (...) {
        }
        return;
    }
    journal_.End();
}

void TDatosLic::RecoverInterruptedCycle() {
    CycleJournal journal = Journal();
    const std::optional<JournalEntry> entry = journal.Pending();
    if (!entry) {
        return;
    }
    std::vector<std::string> lines;
    if (!PathExists(entry->databasePath) && !entry->copyFile.empty() &&
        PathExists(entry->copyFile)) {
        std::string error;
        if (RenameNoReplace(entry->copyFile, entry->databasePath, error)) {
            SyncFolderOf(entry->databasePath);
            lines.push_back(MaintenanceText::kRecovered + entry->databasePath + " <- " +
                            entry->copyFile);
        } else {
            lines.push_back(MaintenanceText::kOriginalMoved + entry->copyFile + " (" + error + ")");
        }
    }
    // A stop that the cut-short turn asked for may still be under way: it would undo
    // the start below.
    WaitForStrayServiceCommands(ConfiguredServiceName(), std::chrono::seconds(90));
    const std::string state = IniciarServicio();
    lines.push_back(MaintenanceText::kInterruptedCycle + entry->databasePath +
                    " Servicio: " + state);
    if (lines.size() == 1 || PathExists(entry->databasePath)) {
        journal.End();
    }
    for (const std::string& line : lines) {
        log_.AddActivity(line);
    }
    try {
        const bool open = log_.IsRunLogOpen();
        if (!open) {
            log_.OpenRunLog(backupFolder_);
        }
        for (const std::string& line : lines) {
            log_.WriteRunLog(line);
        }
        if (!open) {
            log_.CloseRunLog();
        }
    } catch (const std::exception&) {
    }
}

}  // namespace krv
