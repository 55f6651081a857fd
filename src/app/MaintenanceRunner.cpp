#include "app/MaintenanceRunner.h"

#include <optional>

#include "platform/InstallationLock.h"

namespace krv {

MaintenanceRunner::MaintenanceRunner(MaintenancePasses& passes, MaintenanceValues& values)
    : passes_(passes), values_(values) {}

template <typename Work>
RunOutcome MaintenanceRunner::exclusively(bool manual, Tell tell, Work work) {
    if (busy_.exchange(true)) {
        return RunOutcome::Skipped;
    }
    struct RunGuard {
        std::atomic<bool>& busy;
        std::atomic<bool>& manualRun;
        bool manual;
        ~RunGuard() {
            if (manual) {
                manualRun = false;
            }
            busy = false;
        }
    } guard{busy_, values_.ManualRun, manual};

    // Another instance of the program on this installation: nothing of this run starts,
    // not even the recovery, which would act on that instance's live journal.
    std::optional<InstallationLock> lock;
    const std::string lockPath = passes_.InstallationLockPath();
    if (!lockPath.empty()) {
        std::string error;
        lock = InstallationLock::TryAcquire(lockPath, error);
        if (!lock) {
            passes_.ReportLockRefused(lockPath, error);
            return RunOutcome::Busy;
        }
    }
    if (manual) {
        values_.ManualRun = true;
    }

    passes_.BeginRun();
    bool raised = false;
    try {
        work();
    } catch (...) {
        // Dropped without a message: the passes have written what the operator sees.
        raised = true;
    }
    passes_.EndRun();
    bool failed = raised || passes_.FailuresSinceRunBegan() > 0;
    if (tell == Tell::AfterEveryRun || (tell == Tell::AfterAFailure && failed)) {
        try {
            passes_.TellOperator(failed);
        } catch (...) {
            // The passes count what they could not tell.
        }
        // A notification that failed, or a setting of it that was refused, is a failure
        // of the run too: the passes have counted it.
        failed = failed || passes_.FailuresSinceRunBegan() > 0;
    }
    return failed ? RunOutcome::Failed : RunOutcome::Succeeded;
}

RunOutcome MaintenanceRunner::run(bool manual) {
    return exclusively(manual, Tell::AfterEveryRun, [this] {
        passes_.RealizarBackup();
        passes_.RealizarBackupRestore();
        passes_.VerificarBackups();
        passes_.PruneAfterRun();
    });
}

RunOutcome MaintenanceRunner::recoverAtStartUp(bool tell) {
    return exclusively(false, tell ? Tell::AfterAFailure : Tell::Never,
                       [this] { passes_.RecoverAtStartUp(); });
}

}  // namespace krv
