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
#include "server/FbClient.h"
#include "server/TBackupRequest.h"
#include "server/TDatabaseConnection.h"
#include "server/TQuery.h"
#include "server/TRestoreRequest.h"
#include "server/TSqlStatement.h"
#include "settings/TGlobal.h"

namespace krv {

namespace MaintenanceText {
inline constexpr const char* kCannotCreateBackupFolder = " No se pudo crear Carpeta de Copias: ";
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

private:
    TGlobal& global_;
    MaintenanceLog& log_;
    const Clock& clock_;
    MaintenanceValues& values_;
    int failures_ = 0;
    std::string dataRoot_ = SettingsText::kDefaultDataRoot;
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
