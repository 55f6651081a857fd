// TDatosLic: the data module of the maintenance passes. It holds what the passes share
// (the logs, the settings, the maintenance values, the admin connection with its two
// statement components, the backup and restore request components) and runs the
// scheduled backup pass and the backup-restore cycle. Creating it loads the Firebird
// client library; when that fails, the creation fails with the library's message.
#pragma once

#include <string>

#include "app/Clock.h"
#include "app/MaintenanceLog.h"
#include "maintenance/MaintenancePasses.h"
#include "maintenance/MaintenanceValues.h"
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
    void BeginRun() override { failures_ = 0; }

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
    void ConectarPreparacion();
    // " Conexión: {connection}  Clave: ********"
    std::string ConnectionLine() const;
    // One company of the backup pass, on the current row of QEmpresas; true when it
    // was backed up and stamped.
    bool BackupTurn();
    static void DetachQuietly(TServiceRequest& request);

    int failures_ = 0;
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
