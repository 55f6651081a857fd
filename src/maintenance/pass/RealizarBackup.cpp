// The preparation shared by both passes, the schedule columns of the company register,
// and the scheduled backup pass.
#include <string>
#include <vector>

#include "base/ControlEscape.h"
#include "base/KrvError.h"
#include "maintenance/pass/BackupNames.h"
#include "maintenance/pass/BackupPassText.h"
#include "maintenance/pass/MaintenanceSql.h"
#include "maintenance/pass/TDatosLic.h"

namespace krv {

std::string TDatosLic::companyOf(const TQuery& query) {
    // Register values never make a log line of their own; a name kept in a single-byte
    // character set is shown in UTF-8.
    return EscapeControls(query.FieldByName("CODIGO").AsShownText()) + " - " +
           EscapeControls(query.FieldByName("NOMBRE").AsShownText());
}

DueCompany TDatosLic::currentCompany() const {
    return {QEmpresas.FieldByName("EMPRESAID").AsString(), companyOf(QEmpresas),
            QEmpresas.FieldByName("ARCHIVO").AsString()};
}

void TDatosLic::LeerPreparacion() {
    global_.ReadAdminSettings();
    TomarPreparacion();
}

void TDatosLic::TomarPreparacion() {
    const InstallationSettings settings = global_.Settings();
    backupFolder_ = BackupFolderOf(settings.BackupFolder);
    password_ = AdministratorPassword();
    connection_ = settings.AdminDatabase;
    databaseServer_ = settings.DatabaseServer;
}

void TDatosLic::ConectarPreparacion() {
    EnsureBackupFolder(backupFolder_);
    log_.ResetRunLog();
    // A journal that cannot be put right is the operator's to resolve: a failure of every
    // run until they do (the recovery has told both logs why), counted once a run.
    if (!RecoverInterruptedCycle() && !journalCounted_) {
        journalCounted_ = true;
        ++failures_;
    }
    try {
        QEmpresas.Close();
        BDAdmin.Close();
        BDAdmin.DatabaseName = connection_;
        BDAdmin.Password = password_;
        BDAdmin.Open();
    } catch (const std::exception& e) {
        ++failures_;
        log_.AddActivityRaw(" ");
        log_.AddActivity(BackupPassText::kCannotConnect);
        log_.AddActivity(connectionLine());
        log_.AddActivity(BackupPassText::kBackupWarning + std::string(e.what()));
    }
}

void TDatosLic::PrepararConexion() {
    LeerPreparacion();
    ConectarPreparacion();
}

std::string TDatosLic::connectionLine() const {
    // The password is never shown.
    return BackupPassText::kConnection + connection_ + BackupPassText::kPasswordShown;
}

void TDatosLic::AgregarColumna(const std::string& probe, const std::string& addition) {
    try {
        LimpiarConsulta(QConsultaEmpresas);
        QConsultaEmpresas.SQL = {probe};
        QConsultaEmpresas.ExecQuery();
    } catch (const std::exception&) {
        LimpiarConsulta(QConsultaEmpresas);
        QConsultaEmpresas.SQL = {addition};
        QConsultaEmpresas.ExecQuery();
    }
}

void TDatosLic::ActualizarEmpresas() {
    for (const ScheduleColumn& column : MaintenanceSql::kScheduleColumns) {
        AgregarColumna(MaintenanceSql::ColumnProbe(column), MaintenanceSql::ColumnAddition(column));
    }
    try {
        LimpiarConsulta(QEmpresas);
        QEmpresas.SQL = MaintenanceSql::kDefaultSchedule;
        QEmpresas.ExecSQL();
    } catch (const std::exception&) {
        // A failed default schedule is tried again at the next pass.
    }
}

void TDatosLic::RealizarBackup() {
    LeerPreparacion();
    log_.AddActivityRaw(" ");
    log_.AddActivity(BackupPassText::kBackupStarts);
    ConectarPreparacion();
    ActualizarEmpresas();

    // The companies whose backup time fell since the last selection of the backup pass
    // (a manual run's too: a time it took is not taken again by the next tick), or whose
    // last backup is overdue.
    std::vector<std::string> keys;
    try {
        keys = dueBackups(serverMinute(nullptr));
        LimpiarConsulta(QEmpresas);
        if (!keys.empty()) {
            QEmpresas.SQL = MaintenanceSql::DueCompanies(keys);
            QEmpresas.Open();
        }
    } catch (const std::exception& e) {
        ++failures_;
        log_.AddActivityRaw(" ");
        log_.AddActivity(BackupPassText::kCannotQueryForBackup);
        log_.AddActivity(connectionLine());
        log_.AddActivity(BackupPassText::kBackupWarning + std::string(e.what()));
        throw;
    }

    const int due = keys.empty() ? 0 : QEmpresas.RecordCount();
    log_.AddActivity(BackupPassText::kDueForBackup + std::to_string(due));
    log_.AddActivityRaw(" ");
    if (due == 0) {
        return;
    }
    if (!processDueCompanies(due, BackupPassText::kBackupRunLogHeader, [this] {
            const bool done = backupTurn();
            log_.WriteRunLogBlank();
            return done;
        })) {
        return;
    }

    try {
        log_.WriteRunLog(BackupPassText::kBackupRunLogFooter);
        log_.CloseRunLog();
        log_.AddActivity(BackupPassText::kBackupFinished);
        log_.AddActivityRaw("  ");
    } catch (const std::exception&) {
    }
}

bool TDatosLic::backupTurn() {
    const auto [empresaId, company, databasePath] = currentCompany();
    log_.WriteRunLog(BackupPassText::kBackupTurnStarts + company);
    log_.AddActivity(BackupPassText::kBackupTurnStarts + company);
    if (!spaceGuard_.roomForBackup(company, databasePath, backupFolder_, databaseServer_)) {
        // Not backed up, not stamped: due again at the next pass.
        log_.AddActivityRaw("  ");
        return false;
    }

    std::string backupTime;
    std::string backupFile;
    try {
        const LocalDateTime setUp = clock_.local();
        backupTime = BackupNames::TimeHHmm(setUp);
        backupFile = setUpBackupRequest(
            databasePath, databaseServer_.empty() ? std::string("localhost") : databaseServer_,
            setUp);
        runBackup(company, databasePath, backupFile);
    } catch (const std::exception& e) {
        // Detached first: a stale attachment would be taken up by the next company.
        detachQuietly(IBBackup);
        log_.WriteRunLog(BackupPassText::kBackupWarning + std::string(e.what()));
        log_.WriteRunLog(BackupPassText::kBackupNotFinished + company);
        log_.AddActivity(BackupPassText::kBackupNotFinished + company);
        log_.AddActivityRaw("  ");
        return false;
    }

    bool stamped = false;
    if (!MaintenanceSql::IsWholeNumber(empresaId)) {
        // The key goes into the stamp statement: anything but a number is refused.
        log_.WriteRunLog(BackupPassText::kBadCompanyKey + empresaId);
        log_.AddActivity(BackupPassText::kBadCompanyKey + empresaId);
    } else {
        try {
            stampRegister(MaintenanceSql::BackupStamp(TGlobal::DateToMDY(clock_.local()),
                                                      backupTime, empresaId));
            stamped = true;
        } catch (const std::exception&) {
            // Not stamped: the company is due again at the next pass.
        }
    }
    // The backup is made and stamped: now it leaves the machine too. Whatever becomes of
    // the copy, the backup and the stamp stay.
    copyOffsite({company, empresaId, databasePath, backupFile, backupTime});
    if (stamped) {
        log_.WriteRunLog(BackupPassText::kBackupTurnEnds + company);
        log_.WriteRunLogBlank();
        log_.AddActivity(BackupPassText::kBackupTurnEnds + company);
        log_.AddActivityRaw("  ");
    }
    return stamped;
}

std::string TDatosLic::setUpBackupRequest(const std::string& databasePath,
                                          const std::string& server, const LocalDateTime& setUp) {
    // Named after the file ARCHIVO leads to, as every step looks for it (BackupNames.h).
    const std::string namePart = BackupNames::CompanyFilesOf(databasePath).namePart;
    const std::string backupFile = BackupNames::FreeBackupFile(backupFolder_, namePart, setUp);
    const std::string formName = BackupNames::BackupFile(backupFolder_, namePart, setUp);
    if (backupFile != formName) {
        // Never over an earlier backup: the run log says which name was taken.
        log_.WriteRunLog(BackupPassText::kBackupFileTaken + formName);
    }
    IBBackup.BackupFile = {backupFile};
    IBBackup.DatabaseName = databasePath;
    IBBackup.LoginPrompt = false;
    IBBackup.Options.clear();
    IBBackup.Params = {std::string("user_name=") + AdminText::kAdminUser, "password=" + password_};
    IBBackup.ServerName = server;
    return backupFile;
}

TableCounts TDatosLic::runBackup(const std::string& company, const std::string& databaseName,
                                 const std::string& backupFile) {
    IBBackup.DatabaseName = databaseName;
    IBBackup.Verbose = true;
    IBBackup.SetActive(true);
    IBBackup.ServiceStart();
    log_.WriteRunLog(BackupPassText::kBackupFile + EscapeControls(backupFile));
    // The server's verbose output tells the records it wrote of each table: kept for the
    // proof of this backup, which compares them with what its restore tells.
    VerboseCounter counter;
    while (!IBBackup.OutputFinished()) {
        const std::string line = IBBackup.ReadOutputLine();
        counter.line(line);
        progress(company, ProgressText::kBackup, line);
    }
    IBBackup.SetActive(false);
    recordBackupCounts(backupFile, counter.counts());
    return counter.counts();
}

void TDatosLic::stampRegister(const std::string& sql) {
    LimpiarConsulta(QConsultaEmpresas);
    QConsultaEmpresas.SQL = {sql};
    QConsultaEmpresas.ExecQuery();
}

bool TDatosLic::processDueCompanies(int due, const char* header,
                                    const std::function<bool()>& turn) {
    if (values_.StopRequested) {
        // Asked to end before the first company: a run-log header and footer with
        // nothing between them would only say that nothing was done.
        return false;
    }
    // The run log may be open already for the rebuilds missed (reportMissed).
    if (!log_.IsRunLogOpen() && !log_.BeginPassRunLog(backupFolder_, header)) {
        failures_ += due;
        return false;
    }
    for (QEmpresas.First(); !QEmpresas.Eof(); QEmpresas.Next()) {
        if (values_.StopRequested) {
            // Asked to end: never in the middle of a turn; the companies left are due
            // again at the next run.
            break;
        }
        summary_.beginTurn(companyOf(QEmpresas));
        const int before = failures_;
        const bool done = turn();
        if (!done) {
            ++failures_;
        }
        // A turn that went on past a failed step (an off-site copy) failed too.
        summary_.endTurn(done && failures_ == before);
        progress({}, "");
    }
    return true;
}

void TDatosLic::detachQuietly(TServiceRequest& request) {
    try {
        request.SetActive(false);
    } catch (const std::exception&) {
    }
}

}  // namespace krv
