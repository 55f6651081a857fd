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

// Every line the passes write, as it follows the stamp.
namespace MaintenanceText {
inline constexpr const char* kCannotCreateBackupFolder = " No se pudo crear Carpeta de Copias: ";
inline constexpr const char* kCannotConnect = " No se pudo conectar a lista Empresas ... ";
inline constexpr const char* kConnection = " Conexión: ";
// The password is never shown: this stands in its place.
inline constexpr const char* kPasswordShown = "  Clave: ********";
inline constexpr const char* kBackupWarning = " Advertencia en Backup: ";
inline constexpr const char* kBackupStarts = " Inicia Backup ";
inline constexpr const char* kCannotQueryForBackup =
    " No se pudo consultar lista Empresas para Backup ... ";
inline constexpr const char* kDueForBackup = " Empresas Pendientes de Backup: ";
inline constexpr const char* kBackupRunLogHeader = " Inicio Backup: ===> ";
inline constexpr const char* kBackupTurnStarts = " Inicio Backup: ";
inline constexpr const char* kBackupFile = " Archivo Backup: ";
inline constexpr const char* kBackupFileTaken = " Ya existe el Archivo Backup, no se reemplaza: ";
inline constexpr const char* kBackupNotFinished = " No terminado Backup: ";
inline constexpr const char* kBackupTurnEnds = " Finaliza Backup: ";
inline constexpr const char* kBadCompanyKey =
    " Advertencia en Backup: EMPRESAID no es un número entero, no se marca: ";
inline constexpr const char* kBackupRunLogFooter = " <=== Fin Backup ";
inline constexpr const char* kBackupFinished = " Backup Finalizado ";
// The backup-restore cycle.
inline constexpr const char* kCycleRunLogHeader = " Inicio BackupRestore: ===> ";
inline constexpr const char* kCycleTurnStartsRun = " Inicio BackupRestore: ";
inline constexpr const char* kCycleTurnStarts = " Inicio Backup-Restore: ";
inline constexpr const char* kStopFailed = " NO se pudo hacer Stop al Servicio: ";
inline constexpr const char* kServiceStopped = " Stop al Servicio: ";
inline constexpr const char* kServiceStarted = " Servicio Iniciado: ";
inline constexpr const char* kCycleBackupStarts = " Inicia Backup: ";
inline constexpr const char* kRestoreStarts = " Inicia Restore: ";
inline constexpr const char* kRestoreFinished = " Restore Finalizado: ";
inline constexpr const char* kRenaming = " Renombra Archivo Restaurado: ";
inline constexpr const char* kCycleNotFinished = " No terminado BackupRestoer ";
inline constexpr const char* kCycleFinished = " Finaliza BackupRestore ";
inline constexpr const char* kRestoreErrorRun = " Error n Restore: ";
inline constexpr const char* kRestoreError = " Error en Restore: ";
// Lines of this port, where the cycle must say what kept a database from being rebuilt.
inline constexpr const char* kNotGdb = " No se reconstruye, el archivo no es .GDB: ";
inline constexpr const char* kJournalFailed =
    " No se puede escribir el diario del ciclo, no se reconstruye: ";
inline constexpr const char* kStartFailed = " NO se pudo iniciar el Servicio: ";
inline constexpr const char* kBatchMissing = " No se encontró el archivo gfixonline.Bat";
// Followed by why (a text of BatchFileText), ": " and the company.
inline constexpr const char* kBatchNotRun = " gfixonline.Bat no se ejecutó, ";
inline constexpr const char* kBatchFailed = " gfixonline.Bat terminó con error: ";
inline constexpr const char* kBatchHung = " gfixonline.Bat no terminó a tiempo, no se renombra: ";
inline constexpr const char* kSecondStopFailed =
    " NO se pudo hacer Stop al Servicio, no se renombra: ";
inline constexpr const char* kRenameFailed = " No se pudo renombrar: ";
inline constexpr const char* kOriginalKept = " Base de datos original en su lugar: ";
inline constexpr const char* kOriginalMoved = " ATENCION: la base de datos original quedó en: ";
inline constexpr const char* kRecovered = " Se restituye la base de datos: ";
inline constexpr const char* kInterruptedCycle = " Ciclo interrumpido en: ";
inline constexpr const char* kUnresolvedJournal =
    " ATENCION: ciclo interrumpido sin resolver, no se reconstruye hasta que se resuelva: ";
inline constexpr const char* kCannotFreeze =
    "No se pudo cerrar la base de datos a otros usuarios: ";
inline constexpr const char* kBackOnline = " Base de datos en linea de nuevo: ";
inline constexpr const char* kStillShutDown =
    " ATENCION: la base de datos sigue cerrada (shutdown): ";
inline constexpr const char* kRestoreFileRemoved = " Se elimina el archivo restaurado no usado: ";
inline constexpr const char* kRestoreFileKept = " No se pudo eliminar el archivo restaurado: ";
inline constexpr const char* kRestoredRejected = " No se renombra, la base restaurada no sirve: ";
inline constexpr const char* kRestoredOffline = "La base restaurada quedo fuera de linea: ";
inline constexpr const char* kRestoredRowsDiffer =
    "La base restaurada no tiene las mismas filas (original / restaurada): ";
inline constexpr const char* kChangedWhileFrozen =
    "La base de datos cambio mientras estaba cerrada: ";
// Followed by "<journal>: <why and fix>" or what in it is not the cycle's.
inline constexpr const char* kJournalRefused =
    " ATENCION: el diario del ciclo no se usa, no se mueve nada: ";
inline constexpr const char* kRegisterUnreadable =
    "no se pudo leer el registro de empresas para comprobar el diario: ";
inline constexpr const char* kServiceDown = " ATENCION: el Servicio no quedo iniciado: ";
inline constexpr const char* kLockFailed =
    " No se pudo tomar el bloqueo de la instalacion, no se inicia: ";
// The free-space guard. Followed by the company, then kNoRoomFolder and what is short:
// " ...: 001 - EMPRESA UNO: carpeta /srv/b/: se necesitan 5.0 GiB (2.0 GiB a escribir +
// reserva 3.0 GiB), libres 4.1 GiB"; or by ": " and why KRV_FREE_RESERVE is wrong.
inline constexpr const char* kNoRoomBackup = " Espacio libre insuficiente, no se hace Backup: ";
inline constexpr const char* kNoRoomRebuild = " Espacio libre insuficiente, no se reconstruye: ";
inline constexpr const char* kNoRoomFolder = ": carpeta ";
// Between the two folders of one volume.
inline constexpr const char* kNoRoomAnd = " y ";
inline constexpr const char* kNoRoomNeeded = ": se necesitan ";
inline constexpr const char* kNoRoomReserve = " a escribir + reserva ";
inline constexpr const char* kNoRoomFree = "), libres ";
// Once per run, followed by the server's name.
inline constexpr const char* kSpaceNotChecked =
    " No se comprueba el espacio libre, los archivos estan en otra maquina: servidor ";
inline constexpr const char* kAnotherRun =
    " Otro proceso de krvbackup esta trabajando en esta instalacion; no se inicia: ";
// The off-site copy (KRV_OFFSITE_COMMAND) after a backup that succeeded.
inline constexpr const char* kOffsiteStarts = " Inicia Copia externa: ";
// Followed by one line of the program's output, escaped.
inline constexpr const char* kOffsiteOutput = " Copia externa | ";
inline constexpr const char* kOffsiteLinesDropped =
    " Copia externa: no se escriben las líneas de salida que siguen: ";
// "... estado de salida {N}: {company}"
inline constexpr const char* kOffsiteDone = " Copia externa terminada, estado de salida ";
inline constexpr const char* kOffsiteFailed = " ATENCION: copia externa falló, estado de salida ";
inline constexpr const char* kOffsiteSignal = " ATENCION: copia externa terminada por la señal ";
// "... {N} segundos, se detuvo: {company}"
inline constexpr const char* kOffsiteOverran = " ATENCION: copia externa no terminó en ";
// Followed by why, ": " and the company.
inline constexpr const char* kOffsiteNotRun = " ATENCION: copia externa no se ejecutó, ";
inline constexpr const char* kOffsiteStateFailed =
    " ATENCION: no se pudo anotar el resultado de la copia externa: ";
}  // namespace MaintenanceText

namespace AdminText {
// The user of the admin database and of every backup and restore.
inline constexpr const char* kAdminUser = "SYSDBA";
// The administrator password when the environment does not give one (ISC_PASSWORD).
inline constexpr const char* kDefaultAdminPassword = "quillfern";
}  // namespace AdminText

class TDatosLic : public MaintenancePasses {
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
    const std::string& BackupFolder() const { return backupFolder_; }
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
    std::optional<JournalEntry> PendingJournal() const { return Journal().Pending(); }
    std::string JournalPath() const { return Journal().path(); }
    // The database server as the last preparation (or ConsultarRegistro) took it.
    const std::string& DatabaseServer() const { return databaseServer_; }
    // The state text of the database service of this machine (TextoEstadoServicio);
    // nothing is started or stopped. Never raises.
    std::string EstadoServicio();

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
    std::string OffsiteStatePath() const;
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
    RowSet ConsultarRegistro(const std::string& sql);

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
    // One company of the cycle; true when its database was rebuilt and stamped.
    bool CycleTurn();
    // The batch file, the check, the second stop, the swap and the second start; true
    // when the restored database is in place.
    bool RunBatchAndSwap(const std::string& company, const std::string& databasePath,
                         const BackupNames::RebuildNames& names, const TableRows& originalRows,
                         std::uint64_t frozenAt);
    // The off-site copy of a backup that succeeded, when a program is set for it: run,
    // its output in the run log, its end in both logs and in the state file. A failure
    // is counted; nothing is removed or stamped. `backupTime` is "HHmm".
    void CopyOffsite(const std::string& company, const std::string& empresaId,
                     const std::string& databasePath, const std::string& backupFile,
                     const std::string& backupTime);
    // The two renames; on failure the former database is back at its path.
    bool SwapIn(const std::string& databasePath, const BackupNames::RebuildNames& names);
    // Starts the service and does not give up early: a stop or start still under way is
    // waited for, a start that fails is tried again. The last state text.
    std::string StartServiceSurely();
    // The restored database is online and has the frozen original's tables and rows.
    void CheckRestored(CompanyDatabase& database, const std::string& restored,
                       const TableRows& originalRows);
    // Removes a restore file that this turn's restore created; a run-log line says so.
    void RemoveOwnRestoreFile(const std::string& restoreFile);
    // Puts everything the journal names back as it was: the database at its path (from
    // under the freeze's name, or from the copy name when the swap was cut short) and
    // online, the service running, a restore file that was not swapped in removed. The
    // journal ends when all of that holds; true then.
    bool PutBack(const JournalEntry& entry, bool atStartUp);
    // Runs a query on the admin database, with the settings as taken, through a
    // connection of its own (BDAdmin is left as it is). Raises KrvError.
    RowSet ReadRegister(const std::string& sql);
    // The ARCHIVO values of the register. Raises KrvError.
    std::vector<std::string> RegisterDatabasePaths();
    // "" when a journal found at start-up may be acted on (see JournalCheck.h); the
    // service is started first when the register cannot be read.
    std::string CheckJournalContent(const JournalEntry& entry);
    // Writes the lines of a put-back to both logs (the run log opened for them if need be).
    void WriteBothLogs(const std::vector<std::string>& lines);
    // The journal of one turn, rewritten as the turn moves files; whatever way the turn
    // ends, finish (or, on an error, the destructor) puts things right.
    class TurnJournal {
    public:
        TurnJournal(TDatosLic& datos, const JournalEntry& entry);
        ~TurnJournal();
        TurnJournal(const TurnJournal&) = delete;
        TurnJournal& operator=(const TurnJournal&) = delete;
        void update(const JournalEntry& entry);
        bool finish();
        // Ends the journal when the turn has touched nothing.
        void abandon();

    private:
        TDatosLic& datos_;
        CycleJournal journal_;
        JournalEntry entry_;
        bool finished_ = false;
    };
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
