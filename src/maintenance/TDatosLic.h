// TDatosLic: the data module of the maintenance passes. It holds what the passes share
// (the logs, the settings, the maintenance values) and runs the scheduled backup pass
// and the backup-restore cycle.
#pragma once

#include <string>

#include "app/Clock.h"
#include "app/MaintenanceLog.h"
#include "maintenance/MaintenancePasses.h"
#include "maintenance/MaintenanceValues.h"
#include "settings/TGlobal.h"

namespace krv {

namespace MaintenanceText {
inline constexpr const char* kCannotCreateBackupFolder = " No se pudo crear Carpeta de Copias: ";
}  // namespace MaintenanceText

class TDatosLic : public MaintenancePasses {
public:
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

private:
    TGlobal& global_;
    MaintenanceLog& log_;
    const Clock& clock_;
    MaintenanceValues& values_;
    int failures_ = 0;
    std::string dataRoot_ = SettingsText::kDefaultDataRoot;
};

}  // namespace krv
