// The backup-restore cycle: the clock query, the selection of the companies whose
// rebuild is due, and for each of them a turn (RebuildTurn.h); and the restore step that
// a turn runs.
#include <exception>
#include <string>

#include "base/ControlEscape.h"
#include "base/KrvError.h"
#include "maintenance/pass/BackupNames.h"
#include "maintenance/pass/BackupPassText.h"
#include "maintenance/pass/MaintenanceSql.h"
#include "maintenance/pass/TDatosLic.h"
#include "maintenance/rebuild/BatchFile.h"
#include "maintenance/rebuild/CompanyDatabase.h"
#include "maintenance/rebuild/CycleText.h"
#include "maintenance/rebuild/RebuildTurn.h"
#include "maintenance/verify/VerifyCounts.h"
#include "platform/FileSystem.h"
#include "settings/TextRoutines.h"

namespace krv {

void TDatosLic::RealizarBackupRestore() {
    PrepararConexion();

    // The operator's selection for a manual run, which leaves the scheduled rebuilds'
    // window where it was; else the companies whose rebuild time fell since the last
    // scheduled selection, those missed reported.
    DueRebuilds selection;
    bool selected = false;
    try {
        std::string anno;
        const Schedule::Minute clock = serverMinute(&anno);
        if (values_.ManualRun) {
            QEmpresas.SQL = MaintenanceSql::OperatorSelection(anno);
            QEmpresas.Open();
            selected = true;
        } else {
            selection = dueRebuilds(clock);
            if (!selection.keys.empty()) {
                QEmpresas.SQL = MaintenanceSql::WeekdaySelection(selection.keys);
                QEmpresas.Open();
                selected = true;
            }
        }
    } catch (const std::exception&) {
        // Ends the block; the count below fails on the closed selection.
        selected = true;
    }
    reportMissed(selection.missed);

    const int due = selected ? QEmpresas.RecordCount() : 0;
    if (due == 0) {
        if (log_.IsRunLogOpen()) {
            try {
                log_.WriteRunLog(BackupPassText::kBackupRunLogFooter);
                log_.CloseRunLog();
            } catch (const std::exception&) {
            }
        }
        return;
    }
    // The admin database is known by its server's word, never by RUTABD's text: an alias
    // of the server's databases.conf names no file here.
    std::string adminFile;
    std::string adminUnknown;
    try {
        const RowSet admin = readRegister(MaintenanceSql::kAdminDatabaseFileQuery);
        adminFile = TrimBlanks(admin.rows.at(0).at(0).AsString());
    } catch (const std::exception& e) {
        adminUnknown = e.what();
    }
    RebuildPreflight preflight(adminFile, adminUnknown);
    if (!processDueCompanies(due, CycleText::kCycleRunLogHeader, [this, &preflight] {
            lastRestoredBackup_.clear();
            const DueCompany company = currentCompany();
            const bool rebuilt = RebuildTurn(*this, company, preflight).run();
            if (rebuilt) {
                forgetMissed(company.empresaId);
            }
            if (rebuilt && !lastRestoredBackup_.empty()) {
                // The rebuild restored this backup and compared it with the database:
                // it needs no proof of its own.
                recordProof(lastRestoredBackup_, kVerifyByRebuild, CycleText::kProvedByRebuild);
            }
            return rebuilt;
        })) {
        return;
    }
    try {
        log_.WriteRunLog(BackupPassText::kBackupRunLogFooter);
        log_.CloseRunLog();
    } catch (const std::exception&) {
    }
}

bool TDatosLic::restoreCounting(const std::string& backupFile, const std::string& newDatabase,
                                TableCounts* counts) {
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
        VerboseCounter counter;
        readToEnd(IBRestore, companyOf(QEmpresas), ProgressText::kRestore, &counter);
        IBRestore.SetActive(false);
        if (counts != nullptr) {
            *counts = counter.counts();
        }
    } catch (const std::exception& e) {
        detachQuietly(IBRestore);
        const std::string company = companyOf(QEmpresas);
        log_.WriteRunLog(CycleText::kRestoreErrorRun + std::string(e.what()) + company);
        log_.AddActivity(CycleText::kRestoreError + std::string(e.what()) + company);
        failed = true;
    }
    return failed;
}

}  // namespace krv
