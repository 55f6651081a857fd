// The maintenance data module: the passes and what they share.
#include "maintenance/pass/TDatosLic.h"

#include <filesystem>

#include "base/ControlEscape.h"
#include "base/KrvError.h"
#include "maintenance/pass/BackupPassText.h"
#include "maintenance/pass/OperatorProgram.h"
#include "maintenance/rebuild/BatchFile.h"
#include "maintenance/rebuild/CycleRecovery.h"
#include "maintenance/rebuild/CycleText.h"
#include "maintenance/reports/NotifyText.h"
#include "platform/FileSystem.h"
#include "platform/InstallationLock.h"

namespace krv {

TDatosLic::TDatosLic(TGlobal& global, MaintenanceLog& log, const Clock& clock,
                     MaintenanceValues& values, EnvironmentSettings settings)
    : global_(global),
      log_(log),
      clock_(clock),
      values_(values),
      settings_(std::move(settings)),
      serviceManager_(MakeSystemServiceManager()),
      client_(FbClient::Load(settings_.clientLibrary)),
      BDAdmin(client_),
      QEmpresas(BDAdmin),
      QConsultaEmpresas(BDAdmin),
      IBBackup(client_),
      IBRestore(client_) {
    // The admin database is a dialect 1 database and its statements are written in
    // dialect 1, so the server parses them in dialect 1.
    BDAdmin.UserName = AdminText::kAdminUser;
    BDAdmin.SQLDialect = 1;
    IBBackup.Protocol = ServiceProtocol::TCP;
    IBBackup.BlockingFactor = 0;
    IBRestore.Protocol = ServiceProtocol::Local;
    IBRestore.PageBuffers = 0;
    log_.SetLineWatcher([this](const std::string& line) { summary_.line(line); });
}

TDatosLic::~TDatosLic() {
    log_.SetLineWatcher({});
}

void TDatosLic::TellOperator(bool failed) {
    try {
        if (!notify_.refusal().empty()) {
            // A setting the operator must mend: the run failed, and they are told so.
            ++failures_;
            failed = true;
        }
        const std::string runLog =
            backupFolder_.empty() ? std::string() : log_.RunLogPath(backupFolder_);
        const std::optional<ProgramEnd> ended =
            notify_.tell(failed, summary_.text(failed, runLog), global_.WorkDir(), backupFolder_);
        if (!ended) {
            return;
        }
        const bool succeeded = ended->end == ProgramEnd::End::Succeeded;
        if (!succeeded) {
            ++failures_;
        }
        recordNotification(succeeded, NotifyStep::EndLine(*ended, settings_.notifyTimeout));
    } catch (const std::exception&) {
        // Nothing of the run depends on it; the step has said what it could.
    }
}

void TDatosLic::recordNotification(bool succeeded, const std::string& endLine) {
    const LocalDateTime now = clock_.local();
    const std::string moment = TGlobal::ZeroPad(now.year, 4) + "-" +
                               TGlobal::ZeroPad(now.month, 2) + "-" + TGlobal::ZeroPad(now.day, 2) +
                               " " + TGlobal::ZeroPad(now.hour, 2) + ":" +
                               TGlobal::ZeroPad(now.minute, 2);
    try {
        NotifyState(NotifyStatePath())
            .Record({succeeded, moment, RunSummary::FirstLine(endLine), ""});
    } catch (const std::exception& e) {
        // `--check` cannot know how it ended: the run says so.
        ++failures_;
        log_.AddActivity(NotifyText::kNotifyStateFailed + EscapeControls(e.what()));
    }
}

void TDatosLic::progress(const std::string& company, const char* step, const std::string& line) {
    if (progress_ != nullptr) {
        progress_->showProgress(company, step, line);
    }
}

void TDatosLic::readToEnd(TServiceRequest& request, const std::string& company, const char* step,
                          VerboseCounter* counter) {
    while (!request.OutputFinished()) {
        const std::string line = request.ReadOutputLine();
        if (counter != nullptr) {
            counter->line(line);
        }
        progress(company, step, line);
    }
}

RowSet TDatosLic::ConsultarRegistro(const std::string& sql) {
    LeerPreparacion();
    return readRegister(sql);
}

RowSet TDatosLic::readRegister(const std::string& sql) {
    TDatabaseConnection connection(client_);
    connection.DatabaseName = connection_;
    connection.UserName = AdminText::kAdminUser;
    connection.Password = password_;
    connection.SQLDialect = 1;
    connection.Open();
    return connection.Execute(sql, true);
}

void TDatosLic::copyOffsite(const BackupMade& backup) {
    const bool copied = offsite_.copy(backup, global_.WorkDir(), backupFolder_,
                                      [this, &backup](const std::string& line) {
                                          progress(backup.company, ProgressText::kOffsite, line);
                                      });
    if (!copied) {
        ++failures_;
    }
}

std::string TDatosLic::DetenerServicio() {
    ControlServicios control(*serviceManager_, serviceWaitLimitMs_);
    return TextoEstadoServicio(control.DetenerServicio(kLocalMachine, ServiceName()));
}

std::string TDatosLic::IniciarServicio() {
    ControlServicios control(*serviceManager_, serviceWaitLimitMs_);
    const std::string state =
        TextoEstadoServicio(control.IniciarServicio(kLocalMachine, ServiceName()));
    if (state == ServiceText::kRunning) {
        awaitServerAnswer();
    }
    return state;
}

void TDatosLic::awaitServerAnswer() {
    const auto deadline = std::chrono::steady_clock::now() + kServerAnswerLimit;
    for (;;) {
        try {
            companyDatabase().ServerAnswers();
            return;
        } catch (const ServerUnreachable& e) {
            if (std::chrono::steady_clock::now() >= deadline) {
                log_.AddActivity(CycleText::kServerSilent + std::string(e.what()));
                return;
            }
        } catch (const std::exception&) {
            // It answered, if only to refuse: whatever comes next reports that.
            return;
        }
        serviceManager_->sleep(kServerAnswerPollMs);
    }
}

std::string TDatosLic::EstadoServicio() {
    ControlServicios control(*serviceManager_, serviceWaitLimitMs_);
    return TextoEstadoServicio(control.EstadoServicio(kLocalMachine, ServiceName()));
}

std::chrono::milliseconds TDatosLic::BatchPause() const {
    if (const std::string refused = settings_.refusalOf({Setting::kBatchPause}); !refused.empty()) {
        throw KrvError(refused);
    }
    return settings_.batchPause;
}

bool TDatosLic::BatchPauseAlways() const {
    if (const std::string refused = settings_.refusalOf({Setting::kBatchPauseAlways});
        !refused.empty()) {
        throw KrvError(refused);
    }
    return settings_.batchPauseAlways;
}

std::chrono::milliseconds TDatosLic::BatchWaitLimit() const {
    if (const std::string refused = settings_.refusalOf({Setting::kBatchTimeout});
        !refused.empty()) {
        throw KrvError(refused);
    }
    return settings_.batchTimeout;
}

std::string TDatosLic::ServiceName() const {
    return ServiceNameOr(settings_.serviceName);
}

void TDatosLic::RecoverAtStartUp() {
    // The front end has just read the settings.
    TomarPreparacion();
    removeVerifyLeftover();
    if (journals().pending().empty()) {
        return;
    }
    if (!CycleRecovery(*this).recover()) {
        // The operator is told at once (MaintenanceRunner::recoverAtStartUp); each run's
        // preparation counts it again while the journal stays.
        ++failures_;
    }
}

std::string TDatosLic::InstallationLockPath() const {
    return global_.WorkDir() + "/" + kInstallationLockName;
}

void TDatosLic::ReportLockRefused(const std::string& lockPath, const std::string& error) {
    log_.AddActivity(error.empty() ? BackupPassText::kAnotherRun + lockPath
                                   : BackupPassText::kLockFailed + error);
}

bool TDatosLic::RecoverInterruptedCycle() {
    return CycleRecovery(*this).recover();
}

std::string TDatosLic::AdministratorPassword() const {
    return settings_.adminPassword;
}

void TDatosLic::LimpiarConsulta(TQuery& query) {
    query.Close();
    query.SQL.clear();
}

void TDatosLic::LimpiarConsulta(TSqlStatement& statement) {
    statement.SQL.clear();
}

std::string TDatosLic::BackupFolderOf(const std::string& setting) {
    std::string folder = setting;
    while (!folder.empty() && static_cast<unsigned char>(folder.back()) <= ' ') {
        folder.pop_back();
    }
    if (folder.empty() || folder.back() != '/') {
        folder += '/';
    }
    return folder;
}

namespace {
// Creates one folder level; true when it exists afterwards. The database server writes
// the backup files, so a folder made here is given to the server's group (when the
// machine has it) and closed to everybody else: backups hold the companies' books.
bool makeFolder(const std::string& path) {
    return MakeFolderForGroup(path, SettingsText::kServerGroup);
}
}  // namespace

void TDatosLic::EnsureBackupFolder(const std::string& folder) {
    if (IsFolder(folder)) {
        return;
    }
    // The data root is made first so that the default folder below it can be made; a
    // folder elsewhere does not depend on it.
    if (!IsFolder(dataRoot_)) {
        makeFolder(dataRoot_);
    }
    if (!makeFolder(folder)) {
        log_.AddActivityRaw(" ");
        log_.AddActivity(BackupPassText::kCannotCreateBackupFolder + folder);
    }
}

}  // namespace krv
