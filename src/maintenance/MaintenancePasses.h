// The two passes of a maintenance run, as the front ends see them.
#pragma once

namespace krv {

class MaintenancePasses {
public:
    virtual ~MaintenancePasses() = default;
    // Scheduled backup pass. Errors it does not handle itself escape.
    virtual void RealizarBackup() = 0;
    // Backup-restore cycle. Errors it does not handle itself escape.
    virtual void RealizarBackupRestore() = 0;
    // Number of companies or steps that failed in the passes since the last call of
    // BeginRun (a failure the logs report, though the pass went on).
    virtual int FailuresSinceRunBegan() const = 0;
    virtual void BeginRun() = 0;
};

}  // namespace krv
