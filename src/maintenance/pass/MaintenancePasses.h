// The two passes of a maintenance run, as the front ends see them.
#pragma once

#include <string>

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
    // Retention after a run whose passes ended normally (see RetentionPass.h); it
    // removes old backups and former copies only when the operator turned it on.
    virtual void PruneAfterRun() {}
    // The proof of the newest backups after a run's passes, within its budget and window
    // (BackupVerify.h); a failed proof is a failure of the run.
    virtual void VerificarBackups() {}
    // After a run's passes, however they ended, still under its lock: keeps when the run
    // ended, by the database server's clock, for the schedule (ScheduleState.h). Never
    // raises.
    virtual void EndRun() {}
    // After a run, still under its lock: tells the operator, when they asked to be told,
    // how the run went (NotifyStep.h). `failed`: the run counted a failure. Never raises;
    // what it does is no failure of the run.
    virtual void TellOperator(bool /*failed*/) {}
    // Puts right a rebuild that an earlier instance left unfinished; run once at start.
    virtual void RecoverAtStartUp() {}
    // The file whose lock a run holds; empty for none.
    virtual std::string InstallationLockPath() const { return {}; }
    // Says that a run was not started because another instance holds the lock (error
    // empty), or because the lock file cannot be opened (error says why).
    virtual void ReportLockRefused(const std::string& /*lockPath*/, const std::string& /*error*/) {}
};

}  // namespace krv
