// The front end without a window: the same start-up, timer and passes, with the
// activity log on standard output and the settings boxes on standard error.
#pragma once

#include <ostream>
#include <string>

namespace krv {

class Clock;
struct EnvironmentSettings;

// Every front end below takes the environment's settings as read at start-up; each value
// refused is a settings error on `err` ("Error: ..."), after which the front end goes on:
// the steps that need the setting say again, in both logs, that they did not run.

// How long the headless front end runs: until SIGINT or SIGTERM, a run every 30 minutes
// (Resident); one operator-style run (RunNow, --run-now); one scheduled run, as the
// resident's timer makes it (Tick, --tick).
enum class HeadlessMode { Resident, RunNow, Tick };

// Runs as `mode` says. With verbose, the progress of the passes goes to `out` as well.
// Returns the process exit status; for one run, 0 when it succeeded, 1 when it failed or
// after any settings error.
// After each run, the metrics file (the option, else KRV_METRICS_FILE; none when both are
// empty) is written.
int RunHeadless(HeadlessMode mode, bool verbose, const std::string& metricsFile,
                const EnvironmentSettings& settings, const Clock& clock, std::ostream& out,
                std::ostream& err);

// Reads the company register and reports on `out` for monitoring; with a metrics file,
// writes it too (the last run's values kept from the file as it was). Returns the exit
// status (0 OK, 1 WARNING, 2 CRITICAL, 3 UNKNOWN when the settings file cannot be used).
int RunCheck(const std::string& metricsFile, const EnvironmentSettings& settings,
             const Clock& clock, std::ostream& out, std::ostream& err);

// `krvbackup --verify [FILE]`: under the installation's lock, proves the backup file, or
// (empty) the newest backup of each company, whatever the window and the budget, and
// prints each comparison on `out`. Returns 0 when every one proved good, 1 otherwise.
int RunVerify(const std::string& backupFile, bool verbose, const EnvironmentSettings& settings,
              const Clock& clock, std::ostream& out, std::ostream& err);

// One prune with the retention settings of the environment: each candidate file on
// `out` with "remove" or "keep" and why; with dryRun nothing is removed and no log is
// written. The real prune holds the installation's lock. Returns 0, or 1 when retention
// is refused, the register cannot be read, a removal failed or another run holds the
// lock.
int RunPrune(bool dryRun, const EnvironmentSettings& settings, const Clock& clock,
             std::ostream& out, std::ostream& err);

}  // namespace krv
