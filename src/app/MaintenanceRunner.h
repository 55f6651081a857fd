// One maintenance run: the scheduled backup pass, then the backup-restore cycle. Both
// front ends (the window and headless) start runs only through here, which keeps runs
// from overlapping or nesting and clears the operator's flag on every path.
#pragma once

#include <atomic>

#include "maintenance/pass/MaintenancePasses.h"
#include "maintenance/pass/MaintenanceValues.h"

namespace krv {

enum class RunOutcome {
    Skipped,    // another run of this process was in progress; nothing was started
    Busy,       // another process holds the installation's lock; nothing was started
    Succeeded,  // both passes ended normally and reported no failure
    Failed,     // a pass raised, or reported a failed company or step
};

class MaintenanceRunner {
public:
    MaintenanceRunner(MaintenancePasses& passes, MaintenanceValues& values);

    // Runs both passes (the cycle only when the backup pass ended normally), then the
    // retention when both ended normally, then tells the operator (TellOperator), still
    // under the lock; a notification that failed, or a refused setting of it, fails the
    // run (the passes count it). An error that escapes a pass is dropped here. With manual
    // set, ManualRun is true for the length of the run.
    RunOutcome run(bool manual);
    // The recovery of an interrupted rebuild, under the same rules as a run. A journal it
    // could not put right is told to the operator at once when `tell` (a resident
    // program, whose first run may be half an hour away); `--run-now` leaves that to its
    // run, whose preparation finds the journal again, as every run's does until it is
    // resolved.
    RunOutcome recoverAtStartUp(bool tell = true);

    bool busy() const { return busy_.load(); }

private:
    // When the operator is told: after every run (the notification's own settings decide),
    // only after one that failed, or never.
    enum class Tell { AfterEveryRun, AfterAFailure, Never };
    template <typename Work>
    RunOutcome exclusively(bool manual, Tell tell, Work work);

    MaintenancePasses& passes_;
    MaintenanceValues& values_;
    std::atomic<bool> busy_{false};
};

}  // namespace krv
