// TDatosLic: the data module of the maintenance passes. It holds what the passes share
// (the logs, the settings, the maintenance values, the admin connection with its two
// statement components, the backup and restore request components) and runs the
// scheduled backup pass and the backup-restore cycle. Creating it loads the Firebird
// client library; when that fails, the creation fails with the library's message.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

#include "base/Clock.h"
#include "base/Progress.h"
#include "logs/MaintenanceLog.h"
#include "maintenance/offsite/OffsiteStep.h"
#include "maintenance/pass/AdminText.h"
#include "maintenance/pass/BackupNames.h"
#include "maintenance/pass/MaintenancePasses.h"
#include "maintenance/pass/MaintenanceValues.h"
#include "maintenance/pass/RegisterQuery.h"
#include "maintenance/pass/Schedule.h"
#include "maintenance/pass/ScheduleState.h"
#include "maintenance/rebuild/CompanyDatabase.h"
#include "maintenance/rebuild/CycleHost.h"
#include "maintenance/rebuild/CycleJournal.h"
#include "maintenance/rebuild/RebuildPreflight.h"
#include "maintenance/reports/NotifyState.h"
#include "maintenance/reports/NotifyStep.h"
#include "maintenance/reports/RunSummary.h"
#include "maintenance/restore/InPlaceSwap.h"
#include "maintenance/restore/OffsiteFetch.h"
#include "maintenance/restore/RestoreChoice.h"
#include "maintenance/space/SpaceGuard.h"
#include "maintenance/verify/BackupVerify.h"
#include "maintenance/verify/VerifyCounts.h"
#include "maintenance/verify/VerifyState.h"
#include "platform/FileSystem.h"
#include "server/ControlServicios.h"
#include "server/FbClient.h"
#include "server/TBackupRequest.h"
#include "server/TDatabaseConnection.h"
#include "server/TQuery.h"
#include "server/TRestoreRequest.h"
#include "server/TSqlStatement.h"
#include "settings/TGlobal.h"

namespace krv {

// A company's turn of the cycle, and the putting right of one cut short, see it through
// TurnHost (CycleHost.h) alone.
class TDatosLic : public MaintenancePasses, public RegisterQuery, private TurnHost {
public:
    // `settings` are the environment's, as the front end read them at start-up. Raises
    // KrvError (FirebirdText::kClientLibraryMissing) when the Firebird client library
    // cannot be loaded.
    TDatosLic(TGlobal& global, MaintenanceLog& log, const Clock& clock, MaintenanceValues& values,
              EnvironmentSettings settings);
    ~TDatosLic() override;
    TDatosLic(const TDatosLic&) = delete;
    TDatosLic& operator=(const TDatosLic&) = delete;

    void RealizarBackup() override;
    void RealizarBackupRestore() override;
    int FailuresSinceRunBegan() const override { return failures_; }
    void BeginRun() override {
        failures_ = 0;
        journalCounted_ = false;
        clockRead_.reset();
        runStart_.reset();
        spaceGuard_.beginRun();
        summary_.begin();
    }
    // Keeps when the run ended, by the server's clock, in the schedule's state file.
    void EndRun() override;
    // Counts a failure of the run that the operator must act on, and puts its line (as
    // the logs have it) in the run's summary even when its words do not read as a
    // failure: a step that a refused setting turned off, say.
    void CountFailure(const std::string& line) {
        ++failures_;
        summary_.failure(line);
    }
    // Runs the notification program with the run's summary (NotifyStep.h) and keeps how
    // it ended (NotifyState.h). A refused setting of the notification, and a notification
    // that failed, count as failures of the run.
    void TellOperator(bool failed) override;
    // What the last run did, company by company.
    const RunSummary& LastRunSummary() const { return summary_; }
    // Puts right what a run cut short left: the scratch database of a proof, then the
    // rebuilds (their journals).
    void RecoverAtStartUp() override;
    // The proofs after a run (BackupVerify.h): in the window of hours, within the budget,
    // the newest backups without a result, the companies never proved first.
    void VerificarBackups() override;
    // The proof of one backup, as both logs and `--verify` report it.
    struct VerifyResult {
        std::string company;
        std::string backupFile;
        bool proved = false;
        // The proof could not be made, for no fault of the backup (the server, the
        // scratch folder, the room): no result is kept and a later run proves it.
        bool notMade = false;
        std::string failure;  // what failed, the server's own message when it is one
        bool countsKnown = false;
        CountComparison comparison;
    };
    // At once, whatever the window, the budget and the day: the backup file, or (empty)
    // the newest backup of each company. Raises KrvError when the settings are refused
    // or, for the newest backups, when the register cannot be read.
    std::vector<VerifyResult> VerifyNow(const std::string& backupFile);
    std::string VerifyStatePath() const override { return VerifyStatePathIn(global_.WorkDir()); }
    std::string NotifyStatePath() const override { return NotifyStatePathIn(global_.WorkDir()); }
    // Where the last selections ended and the rebuilds missed (ScheduleState.h).
    std::string ScheduleStatePath() const override {
        return ScheduleStatePathIn(global_.WorkDir());
    }
    // Retention with the settings of the environment, when they turn it on; a refused
    // setting is a line in both logs and nothing is removed (RetentionPass.h).
    void PruneAfterRun() override;
    // The backup folder as the last preparation or register query left it.
    const std::string& BackupFolder() const override { return backupFolder_; }
    std::string InstallationLockPath() const override;
    void ReportLockRefused(const std::string& lockPath, const std::string& error) override;

    // Puts the restored file in place of the live database without stopping the service
    // (InPlaceSwap.h). Both logs say each step; never raises.
    InPlaceOutcome SwapInPlace(const InPlaceFiles& files);
    // Runs KRV_OFFSITE_FETCH_COMMAND for the request (OffsiteFetch.h); never raises.
    FetchOutcome FetchFromOffsite(const FetchRequest& request);

    // `--restore` (CompanyRestore.cpp). The register's rows, read with the settings as
    // they stand (the backup folder is then BackupFolder()). Raises KrvError.
    std::vector<RestoreChoice::CompanyRow> RestoreCompanies();
    // What the proofs' state file knows of the backup as it is now; raises KrvError when
    // the file is refused.
    std::optional<VerifyRecord> ProofRecordOf(const std::string& backupFile) const;
    // The backup restored into `newFile` (created, never put over a file) and proved as
    // the proofs after a run prove (the result kept as a proof of the backup): the file
    // left online when the proof holds, none left otherwise. Raises KrvError when the
    // proofs' settings are refused.
    VerifyResult RestoreAndProve(const std::string& company, const std::string& databasePath,
                                 const std::string& backupFile, const std::string& newFile);
    // The rebuild's checks before a restore in place of the database (RebuildPreflight,
    // an unresolved journal, a database already shut down): `problem` "" when it may go
    // on; `realPath` the file, its links followed.
    PreflightOutcome InPlacePreflight(const std::string& archivo);

    // The backup folder as the passes use it: trailing blanks and control characters
    // removed, a final separator added when missing.
    static std::string BackupFolderOf(const std::string& setting);

    // Creates the backup folder when it is missing: the default data root first, then
    // the folder itself, one level only. On failure writes the two warning lines.
    void EnsureBackupFolder(const std::string& folder);
    // The data root above the default backup folder (tests point it elsewhere).
    void SetDataRoot(const std::string& root) { dataRoot_ = root; }

    // The administrator password: ISC_PASSWORD from the environment, else the built-in
    // one. Never written to a log, a window or a file.
    std::string AdministratorPassword() const;

    // Closes the dataset and empties its statement.
    void LimpiarConsulta(TQuery& query);
    void LimpiarConsulta(TSqlStatement& statement);

    // The preparation both passes run first: settings, backup folder, run log closed,
    // admin connection made again.
    void PrepararConexion();
    // Adds the missing schedule columns to EMPRESAS and gives new rows the default
    // schedule. An addition that fails escapes.
    void ActualizarEmpresas();
    // Runs the probe; when it fails, runs the addition (whose failure escapes).
    void AgregarColumna(const std::string& probe, const std::string& addition);

    // Has the server restore the backup file into the new database file and checks the
    // result; true when the restore failed (both logs then say why).
    bool RestaurarBackup(const std::string& backupFile, const std::string& newDatabase) {
        return restoreCounting(backupFile, newDatabase, nullptr);
    }

    // Puts right the cycle turns that were cut short (their journals say which): each
    // database back at its path and online, the service started. Says so in both logs.
    // True when nothing is left to put right; otherwise each journal not put right stays
    // and its database is not rebuilt.
    bool RecoverInterruptedCycle();
    // The journal of an interrupted turn that is still there.
    std::vector<CycleJournals::Pending> PendingJournals() const override {
        return journals().pending();
    }
    // The database server as the last preparation (or ConsultarRegistro) took it.
    const std::string& DatabaseServer() const override { return databaseServer_; }
    // The state text of the database service of this machine (TextoEstadoServicio);
    // nothing is started or stopped. Never raises.
    std::string EstadoServicio() override;

    // The environment's settings the data module was given.
    const EnvironmentSettings& Settings() const override { return settings_; }
    // The pause between the batch file's start and the second stop (KRV_BATCH_PAUSE), and
    // how long the batch file may then work on the restored file (KRV_BATCH_TIMEOUT).
    // Raises KrvError with the refusal when the setting was refused.
    std::chrono::milliseconds BatchPause() const;
    std::chrono::milliseconds BatchWaitLimit() const;
    // Whether the whole pause is taken even when the batch file ends sooner
    // (KRV_BATCH_PAUSE_ALWAYS); raises KrvError with the refusal like the two above.
    bool BatchPauseAlways() const;
    // The database service stopped and started around a swap (KRV_SERVICE, else the
    // platform's own).
    std::string ServiceName() const;
    // The state file of the off-site copies, in the installation folder.
    std::string OffsiteStatePath() const override { return OffsiteStatePathIn(global_.WorkDir()); }
    // How long a start of the service waits for a stop that is still under way, and how
    // often a start that fails is tried.
    void SetServiceSettleLimit(std::chrono::milliseconds limit) { serviceSettleLimit_ = limit; }
    // How long each stop or start of the service waits for it to settle (60 seconds; tests
    // of a service slower than that shorten it).
    void SetServiceWaitLimit(std::chrono::milliseconds limit) {
        serviceWaitLimitMs_ = static_cast<std::uint32_t>(limit.count());
    }
    // The rename of the swap (tests give one that fails on demand).
    using Renamer = std::function<bool(const std::string&, const std::string&, std::string&)>;
    void SetRenamer(Renamer renamer) { renameFile_ = std::move(renamer); }

    // The free-space guard of the turns, on by default. Tests of a volume that fills once
    // the guard has let a turn go (another writer, a database that grows) turn it off.
    void SetSpaceGuard(bool on) { spaceGuard_.setOn(on); }

    // Where the progress of a run is shown (none by default).
    void SetProgressSink(ProgressSink* sink) { progress_ = sink; }

    // Runs a query on the admin database with the settings as they stand, without
    // changing anything (no folder, no run log, no schedule columns). Raises KrvError.
    RowSet ConsultarRegistro(const std::string& sql) override;

    // Stop and start of the database service of this machine (KRV_SERVICE); the state
    // text that TextoEstadoServicio gives. They never raise.
    std::string DetenerServicio();
    std::string IniciarServicio();
    // The service manager to go through (tests give a scripted one).
    void SetServiceManager(std::unique_ptr<ServiceManager> manager) {
        serviceManager_ = std::move(manager);
    }

private:
    TGlobal& global_;
    MaintenanceLog& log_;
    const Clock& clock_;
    MaintenanceValues& values_;
    const EnvironmentSettings settings_;
    // The first half of the preparation (settings, folder, password, connection string)
    // and the second (folder created, run log closed, connection made again).
    void LeerPreparacion();
    // The same values from the settings as they stand, without reading the file again.
    void TomarPreparacion();
    void ConectarPreparacion();
    // " Conexión: {connection}  Clave: ********"
    std::string connectionLine() const;
    // The schedule's windows (ScheduleWindows.cpp). The server's clock to the minute,
    // and its year; raises when it cannot be read.
    Schedule::Minute serverMinute(std::string* anno);
    // The window a selection of the maintenance values' first minutes would take.
    Schedule::Minute firstWindowMinutes() const;
    // The schedule's state file; false when it is refused (both logs say why, a failure of
    // the run): the records are then none, and the file is not written.
    bool readSchedule(ScheduleRecords& records);
    // Writes it; when it cannot, both logs say why and the run counts a failure.
    void writeSchedule(const ScheduleRecords& records);
    // The keys of the companies whose backup is due at `clock` (the backup pass's
    // window), in QConsultaEmpresas' rows; raises when the register cannot be read. The
    // window's end is kept when the file was believed.
    std::vector<std::string> dueBackups(Schedule::Minute clock);
    // The scheduled rebuilds of the rebuilds' window at `clock`: the keys of those less
    // than KRV_REBUILD_GRACE late (the activity log says how late), and those later than
    // that, which are missed (recorded in the state file, not started). The window's end
    // is kept when the file was believed. Raises when the register cannot be read.
    struct MissedReport {
        std::string company;
        std::string line;
    };
    struct DueRebuilds {
        std::vector<std::string> keys;
        std::vector<MissedReport> missed;
    };
    DueRebuilds dueRebuilds(Schedule::Minute clock);
    // Each missed rebuild in both logs (the run log opened for it), a failed company of
    // the run.
    void reportMissed(const std::vector<MissedReport>& missed);
    // A rebuild of the company was made: it is missed no more.
    void forgetMissed(const std::string& empresaId);
    // The last reading of the server's clock in this run, and when (this machine's
    // steady clock) it was taken: where the run's end is counted from.
    struct ClockReading {
        Schedule::Minute server = 0;
        std::chrono::steady_clock::time_point at;
    };
    std::optional<ClockReading> clockRead_;
    // The first reading of the server's clock in this run: when the run began its work.
    std::optional<Schedule::Minute> runStart_;
    // One company of the backup pass, on the current row of QEmpresas; true when it
    // was backed up and stamped.
    bool backupTurn();
    static void detachQuietly(TServiceRequest& request);
    // "{CODIGO} - {NOMBRE}" of the current row, as people read it (UTF-8, escaped).
    static std::string companyOf(const TQuery& query);
    // The company of the current row of QEmpresas.
    DueCompany currentCompany() const;
    // Opens the pass's run log with its header and runs `turn` on each row of QEmpresas,
    // counting the turns that fail; a stop request ends it between companies. False when
    // the run log could not be opened (the opening-failure report has been written).
    bool processDueCompanies(int due, const char* header, const std::function<bool()>& turn);
    // Gives IBBackup the settings of a company's backup (all but the verbose output) and
    // returns the backup file, a free name in the backup folder.
    std::string setUpBackupRequest(const std::string& databasePath, const std::string& server,
                                   const LocalDateTime& setUp);
    // Reads a service request's output to its end, showing each line as progress; with
    // `counter`, each line is counted too.
    void readToEnd(TServiceRequest& request, const std::string& company, const char* step,
                   VerboseCounter* counter = nullptr);
    // RestaurarBackup, with the records restored of each table into `counts` when given.
    bool restoreCounting(const std::string& backupFile, const std::string& newDatabase,
                         TableCounts* counts);

    // What a turn of the cycle and its recovery see (CycleHost.h).
    MaintenanceLog& log() override { return log_; }
    const std::string& runLogFolder() const override { return backupFolder_; }
    CycleJournals journals() const override {
        return CycleJournals(
            std::filesystem::absolute(global_.WorkDir()).lexically_normal().string());
    }
    std::string startService() override { return IniciarServicio(); }
    std::string serviceName() const override { return ServiceName(); }
    void pauseBetweenStarts(std::uint32_t milliseconds) override {
        serviceManager_->sleep(milliseconds);
    }
    std::chrono::milliseconds serviceSettleLimit() const override { return serviceSettleLimit_; }
    RowSet readRegister(const std::string& sql) override;
    CompanyDatabase companyDatabase() const override { return CompanyDatabase(client_, password_); }
    const Clock& clock() const override { return clock_; }
    void progress(const std::string& company, const char* step,
                  const std::string& line = {}) override;
    std::string stopService() override { return DetenerServicio(); }
    bool roomForRebuild(const std::string& company, const std::string& databasePath) override {
        return spaceGuard_.roomForRebuild(company, databasePath, backupFolder_);
    }
    std::string setUpBackup(const std::string& databasePath, const LocalDateTime& setUp) override {
        return setUpBackupRequest(databasePath, "localhost", setUp);
    }
    TableCounts runBackup(const std::string& company, const std::string& databaseName,
                          const std::string& backupFile) override;
    void abandonBackup() override { detachQuietly(IBBackup); }
    bool restore(const std::string& backupFile, const std::string& newDatabase,
                 TableCounts& counts) override {
        const bool restored = !restoreCounting(backupFile, newDatabase, &counts);
        if (restored) {
            lastRestoredBackup_ = backupFile;
        }
        return restored;
    }
    std::string installationFolder() const override { return global_.WorkDir(); }
    std::chrono::milliseconds batchPause() const override { return BatchPause(); }
    bool batchPauseAlways() const override { return BatchPauseAlways(); }
    std::chrono::milliseconds batchWaitLimit() const override { return BatchWaitLimit(); }
    bool rename(const std::string& from, const std::string& to, std::string& error) override {
        return renameFile_(from, to, error);
    }
    void copyOffsite(const BackupMade& backup) override;
    void reconnect() override {
        BDAdmin.Close();
        BDAdmin.Open();
    }
    void stampRegister(const std::string& sql) override;

    // The settings of the proofs, and the refusal of one when there is one.
    VerifySettingsRead verifySettings() const;
    // The newest backup of each company of the register, with what the state file knows.
    std::vector<VerifyCandidate> verifyCandidates(const std::vector<VerifyRecord>& records);
    // Restores the backup into the scratch database, compares, removes the scratch file,
    // records the result and writes it to both logs. With `keptFile`: restores into that
    // new file instead (never over one that is there), left online when the proof holds
    // and removed otherwise.
    VerifyResult proveBackup(const VerifySettings& settings, const std::string& company,
                             const std::string& databasePath, const std::string& backupFile,
                             const std::string& keptFile = {});
    // Keeps the record counts that a backup's output told (VerifyState.h). When it cannot
    // (the state file refused, not written): a line in both logs and a failure of the run.
    void recordBackupCounts(const std::string& backupFile, const TableCounts& counts);
    // Records a backup's proof in the state file; when it cannot, a line in both logs and
    // a failure of the run, and false.
    bool recordProof(const std::string& backupFile, const char* result, const std::string& detail);
    // Removes the scratch database of a proof cut short; says so in both logs.
    void removeVerifyLeftover();
    // Keeps how the notification ended in its state file; when it cannot, a line in the
    // activity log and a failure of the run.
    void recordNotification(bool succeeded, const std::string& endLine);
    std::string lastRestoredBackup_;

    // After a start of the service: waits until the server answers (it may still be
    // coming up when the init system reports the service running), at most
    // kServerAnswerLimit; a line says so when it does not.
    void awaitServerAnswer();
    static constexpr std::chrono::seconds kServerAnswerLimit{60};
    static constexpr std::uint32_t kServerAnswerPollMs = 500;
    std::chrono::milliseconds serviceSettleLimit_{std::chrono::minutes(10)};
    std::uint32_t serviceWaitLimitMs_ = kServiceWaitLimitMs;
    Renamer renameFile_ = RenameNoReplace;
    SpaceGuard spaceGuard_{log_, settings_};
    OffsiteStep offsite_{log_, clock_, settings_};
    RunSummary summary_;
    NotifyStep notify_{log_, settings_};

    ProgressSink* progress_ = nullptr;
    int failures_ = 0;
    // A journal that the preparation could not put right has been counted in this run:
    // both passes prepare, and it is one failure of the run.
    bool journalCounted_ = false;
    // Left by the preparation for the pass.
    std::string backupFolder_;
    std::string connection_;
    std::string password_;
    std::string databaseServer_;
    std::string dataRoot_ = SettingsText::kDefaultDataRoot;
    std::unique_ptr<ServiceManager> serviceManager_;
    // Loaded before the components below, which call it.
    std::shared_ptr<const FbClient> client_;

public:
    // Components, live as long as the data module.
    TDatabaseConnection BDAdmin;
    TQuery QEmpresas;
    TSqlStatement QConsultaEmpresas;
    TBackupRequest IBBackup;
    TRestoreRequest IBRestore;
};

}  // namespace krv
