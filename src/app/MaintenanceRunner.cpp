#include "app/MaintenanceRunner.h"

namespace krv {

MaintenanceRunner::MaintenanceRunner(MaintenancePasses& passes, MaintenanceValues& values)
    : passes_(passes), values_(values) {}

RunOutcome MaintenanceRunner::run(bool manual) {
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
    if (manual) {
        values_.ManualRun = true;
    }

    passes_.BeginRun();
    bool raised = false;
    try {
        passes_.RealizarBackup();
        passes_.RealizarBackupRestore();
    } catch (...) {
        // Dropped without a message: the passes have written what the operator sees.
        raised = true;
    }
    return raised || passes_.FailuresSinceRunBegan() > 0 ? RunOutcome::Failed
                                                         : RunOutcome::Succeeded;
}

}  // namespace krv
