// TDatosLic: the data module of the maintenance passes. It holds what the passes share
// (the logs, the settings, the maintenance values, the admin connection with its two
// statement components, the backup and restore request components) and runs the
// scheduled backup pass and the backup-restore cycle. Creating it loads the Firebird
// client library; when that fails, the creation fails with the library's message.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>

#include "base/Clock.h"
#include "base/Progress.h"
#include "logs/MaintenanceLog.h"
#include "maintenance/BackupNames.h"
#include "maintenance/CompanyDatabase.h"
#include "maintenance/CycleJournal.h"
#include "maintenance/MaintenancePasses.h"
#include "maintenance/MaintenanceValues.h"
#include "maintenance/RegisterQuery.h"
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

namespace AdminText {
// The user of the admin database and of every backup and restore.
inline constexpr const char* kAdminUser = "SYSDBA";
// The administrator password when the environment does not give one (ISC_PASSWORD).
inline constexpr const char* kDefaultAdminPassword = "quillfern";
}  // namespace AdminText

class TDatosLic : public MaintenancePasses, public RegisterQuery {
    // A company's turn of the cycle, and the putting right of one cut short, work with the
    // components, the logs and the service.
    friend class RebuildTurn;
    friend class CycleRecovery;

public:
    // Raises KrvError (FirebirdText::kClientLibraryMissing) when the Firebird client
    // library cannot be loaded.
    TDatosLic(TGlobal& global, MaintenanceLog& log, const Clock& clock, MaintenanceValues& values);

    void RealizarBackup() override;
    void RealizarBackupRestore() override;
    int FailuresSinceRunBegan() const override { return failures_; }
    void BeginRun() override {
        failures_ = 0;
        remoteSpaceNoted_ = false;
    }
    void RecoverAtStartUp() override;
    // Retention with the settings of the environment, when they turn it on; a refused
    // setting is a line in both logs and nothing is removed (RetentionPass.h).
    void PruneAfterRun() override;
    // The backup folder as the last preparation or register query left it.
    const std::string& BackupFolder() const override { return backupFolder_; }
    std::string InstallationLockPath() const override;
    void ReportLockRefused(const std::string& lockPath, const std::string& error) override;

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
    static std::string AdministratorPassword();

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
    bool RestaurarBackup(const std::string& backupFile, const std::string& newDatabase);

    // Puts right a cycle turn that was cut short (the journal says which): the database
    // back at its path and online, the service started. Says so in both logs. True when
    // nothing is left to put right; otherwise the journal stays and rebuilds are refused.
    bool RecoverInterruptedCycle();
    // The journal of an interrupted turn that is still there.
    std::optional<JournalEntry> PendingJournal() const override { return Journal().Pending(); }
    std::string JournalPath() const override { return Journal().path(); }
    // The database server as the last preparation (or ConsultarRegistro) took it.
    const std::string& DatabaseServer() const override { return databaseServer_; }
    // The state text of the database service of this machine (TextoEstadoServicio);
    // nothing is started or stopped. Never raises.
    std::string EstadoServicio() override;

    // How long the batch file may work on the restored file after the pause: this when
    // set, else KRV_BATCH_TIMEOUT (minutes) from the environment, else 30 minutes.
    void SetBatchWaitLimit(std::chrono::milliseconds limit) { batchWaitLimit_ = limit; }
    std::chrono::milliseconds BatchWaitLimit() const;
    // The off-site copy's program: this setting when set, else KRV_OFFSITE_COMMAND from
    // the environment; and how long it may run: this when set, else KRV_OFFSITE_TIMEOUT
    // (minutes), else 60 minutes.
    void SetOffsiteCommand(std::string setting) { offsiteCommand_ = std::move(setting); }
    void SetOffsiteTimeLimit(std::chrono::milliseconds limit) { offsiteLimit_ = limit; }
    // The state file of the off-site copies, in the installation folder.
    std::string OffsiteStatePath() const override;
    // How long a start of the service waits for a stop that is still under way, and how
    // often a start that fails is tried.
    void SetServiceSettleLimit(std::chrono::milliseconds limit) { serviceSettleLimit_ = limit; }
    static constexpr int kStartAttempts = 3;
    // The rename of the swap (tests give one that fails on demand).
    using Renamer = std::function<bool(const std::string&, const std::string&, std::string&)>;
    void SetRenamer(Renamer renamer) { renameFile_ = std::move(renamer); }
    // The pause between the batch file's start and the swap.
    static constexpr std::chrono::milliseconds kBatchPause{20000};

    // The free-space guard of the turns, on by default. Tests of a volume that fills once
    // the guard has let a turn go (another writer, a database that grows) turn it off.
    void SetSpaceGuard(bool on) { spaceGuard_ = on; }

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
    // The first half of the preparation (settings, folder, password, connection string)
    // and the second (folder created, run log closed, connection made again).
    void LeerPreparacion();
    // The same values from the settings as they stand, without reading the file again.
    void TomarPreparacion();
    void ConectarPreparacion();
    // " Conexión: {connection}  Clave: ********"
    std::string ConnectionLine() const;
    // One company of the backup pass, on the current row of QEmpresas; true when it
    // was backed up and stamped.
    bool BackupTurn();
    static void DetachQuietly(TServiceRequest& request);
    // "{CODIGO} - {NOMBRE}" of the current row.
    static std::string CompanyOf(const TQuery& query);
    // Opens the pass's run log with its header and runs `turn` on each row of QEmpresas,
    // counting the turns that fail; a stop request ends it between companies. False when
    // the run log could not be opened (the opening-failure report has been written).
    bool ProcessDueCompanies(int due, const char* header, const std::function<bool()>& turn);
    // Gives IBBackup the settings of a company's backup (all but the verbose output) and
    // returns the backup file, a free name in the backup folder.
    std::string SetUpBackupRequest(const std::string& databasePath, const std::string& server,
                                   const LocalDateTime& setUp);
    // The free-space guard of a backup turn, or (rebuild) of a cycle turn before its first
    // stop: true when the volumes written on hold the database's size (twice when the
    // backup folder and the database share a volume, for a rebuild) plus the reserve.
    // Otherwise both logs say which folder lacks how much, and the turn is not made.
    bool RoomForTurn(const std::string& company, const std::string& databasePath, bool rebuild);
    // The off-site copy of a backup that succeeded, when a program is set for it: run,
    // its output in the run log, its end in both logs and in the state file. A failure
    // is counted; nothing is removed or stamped. `backupTime` is "HHmm".
    void CopyOffsite(const std::string& company, const std::string& empresaId,
                     const std::string& databasePath, const std::string& backupFile,
                     const std::string& backupTime);
    // Runs a query on the admin database, with the settings as taken, through a
    // connection of its own (BDAdmin is left as it is). Raises KrvError.
    RowSet ReadRegister(const std::string& sql);
    // In the installation folder, named by its full path in every line that names it.
    CycleJournal Journal() const {
        return CycleJournal(
            (std::filesystem::absolute(global_.WorkDir()) / kJournalName).lexically_normal());
    }
    static constexpr const char* kJournalName = "krvbackup-ciclo.journal";
    std::optional<std::chrono::milliseconds> batchWaitLimit_;
    std::optional<std::string> offsiteCommand_;
    std::optional<std::chrono::milliseconds> offsiteLimit_;
    std::chrono::milliseconds serviceSettleLimit_{std::chrono::minutes(10)};
    Renamer renameFile_ = RenameNoReplace;

    // Tells the progress sink, if any.
    void Progress(const std::string& company, const char* step, const std::string& line = {});
    // Reads a service request's output to its end, showing each line as progress.
    void ReadToEnd(TServiceRequest& request, const std::string& company, const char* step);

    ProgressSink* progress_ = nullptr;
    int failures_ = 0;
    // The run has said that the free space of another machine's files cannot be checked.
    bool remoteSpaceNoted_ = false;
    bool spaceGuard_ = true;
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
