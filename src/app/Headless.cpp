#include "app/Headless.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string_view>
#include <thread>
#include <utility>

#include "app/ConsoleParts.h"
#include "app/HeadlessText.h"
#include "app/ProgramCore.h"
#include "base/KrvError.h"
#include "base/Progress.h"
#include "maintenance/reports/MetricsFile.h"
#include "maintenance/reports/RegisterCheck.h"
#include "maintenance/retention/RetentionPass.h"
#include "maintenance/verify/VerifyCounts.h"
#include "maintenance/verify/VerifyText.h"
#include "platform/AtomicFile.h"
#include "platform/FileSystem.h"
#include "platform/InstallationLock.h"
#include "platform/StopSignals.h"

namespace krv {

namespace {

using HeadlessText::kAnotherRun;
using HeadlessText::kCheckUnknown;
using HeadlessText::kMetricsNotWritten;

// Read by node_exporter, which runs as a user of its own.
constexpr FileReaders kMetricsReaders = FileReaders::Everyone;
// A file larger than this is not one the program wrote.
constexpr std::size_t kMetricsFileLimit = 16 * 1024 * 1024;

// The facts of the check and of the run (when there is one; otherwise those the file
// holds) into the metrics file. Raises IoError.
void WriteMetrics(ProgramCore& core, const std::string& path, std::optional<RunFacts> run) {
    if (!run) {
        if (const std::optional<std::string> former = ReadFileNoFollow(path, kMetricsFileLimit)) {
            run = RunFactsIn(*former);
        }
    }
    WriteFileAtomically(path, MetricsFile(GatherCheckFacts(core.datos), run), kMetricsReaders);
}

// One run, timed and counted for the metrics file.
RunOutcome TimedRun(ProgramCore& core, bool manual, const std::string& metricsFile) {
    const auto began = std::chrono::steady_clock::now();
    const RunOutcome outcome = core.runner.run(manual);
    if (metricsFile.empty() || outcome == RunOutcome::Busy || outcome == RunOutcome::Skipped) {
        return outcome;
    }
    RunFacts run;
    run.durationSeconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    run.endSeconds = std::chrono::duration_cast<std::chrono::seconds>(
                         std::chrono::system_clock::now().time_since_epoch())
                         .count();
    run.failures = core.datos.FailuresSinceRunBegan();
    if (outcome == RunOutcome::Failed && run.failures == 0) {
        run.failures = 1;  // a pass that ended with an error
    }
    try {
        WriteMetrics(core, metricsFile, run);
    } catch (const std::exception& e) {
        core.log.AddActivity(std::string(kMetricsNotWritten) + e.what());
    }
    return outcome;
}

}  // namespace

int RunCheck(const std::string& metricsFile, const EnvironmentSettings& settings,
             const Clock& clock, std::ostream& out, std::ostream& err) {
    // A plugin that cannot look at what it watches says UNKNOWN, and what is missing.
    if (const std::string problem = SettingsFileProblem(err); !problem.empty()) {
        out << kCheckUnknown << problem << '\n' << std::flush;
        return 3;
    }
    // Nothing of a pass is shown: the check writes only its report.
    StreamActivity activity(err);
    StreamBoxes boxes(err);
    const std::unique_ptr<ProgramCore> core =
        MakeCore(activity, boxes, settings, clock, out, "KRVBACKUP CRITICAL - ");
    if (!core) {
        return 2;
    }
    const RegisterCheckResult result = CheckRegister(core->datos);
    out << result.report << std::flush;
    if (!metricsFile.empty()) {
        try {
            WriteMetrics(*core, metricsFile, std::nullopt);
        } catch (const std::exception& e) {
            err << "krvbackup: cannot write the metrics file: " << e.what() << '\n';
            return std::max(result.status, 2);
        }
    }
    return result.status;
}

int RunPrune(bool dryRun, const EnvironmentSettings& settings, const Clock& clock,
             std::ostream& out, std::ostream& err) {
    if (const std::string problem = SettingsFileProblem(err); !problem.empty()) {
        err << "krvbackup: " << problem << '\n';
        return 1;
    }
    const RetentionSettingsRead read = RetentionSettingsOf(settings);
    if (!read.error.empty()) {
        err << "krvbackup: retention refused, nothing is removed: " << read.error << '\n';
        return 1;
    }
    if (!read.settings.on()) {
        out << "Retention is off: none of " << Setting::kKeepLast << ", " << Setting::kKeepDaily
            << ", " << Setting::kKeepMonthly << ", " << Setting::kKeepCopies
            << " is set; nothing is removed.\n";
        return 0;
    }
    StreamActivity activity(err);
    StreamBoxes boxes(err);
    const std::unique_ptr<ProgramCore> core =
        MakeCore(activity, boxes, settings, clock, err, "Error: ");
    if (!core) {
        return 1;
    }
    std::optional<InstallationLock> lock;
    if (!dryRun) {
        std::string error;
        lock = InstallationLock::TryAcquire(core->datos.InstallationLockPath(), error);
        if (!lock) {
            err << "krvbackup: " << (error.empty() ? kAnotherRun : error) << '\n';
            return 1;
        }
    }
    const PruneReport report = Prune(core->datos, core->log, read.settings, dryRun, &out);
    if (dryRun) {
        out << report.toRemove << " of " << report.candidates
            << " files would be removed; nothing was removed (dry run)\n";
    } else {
        out << report.removed << " of " << report.candidates << " files removed ("
            << report.bytesRemoved << " bytes)";
        if (report.failedRemovals > 0) {
            out << ", " << report.failedRemovals << " could not be removed";
        }
        out << '\n';
    }
    out << std::flush;
    // A file that was to go and is still there (its removal failed, or the run log
    // could not be opened, and nothing is removed without its line) is a failure.
    // So is a state file of the proofs that is refused: no backup could be pruned.
    const bool failed = report.registerUnreadable || report.proofsUnreadable ||
                        (!dryRun && report.removed < report.toRemove);
    return failed || boxes.shown() > 0 ? 1 : 0;
}

int RunVerify(const std::string& backupFile, bool verbose, const EnvironmentSettings& settings,
              const Clock& clock, std::ostream& out, std::ostream& err) {
    if (const std::string problem = SettingsFileProblem(err); !problem.empty()) {
        err << "krvbackup: " << problem << '\n';
        return 1;
    }
    StopSignals signals;
    // The activity goes to standard error; the comparison is the output.
    StreamActivity activity(err);
    StreamProgress progress(err);
    StreamBoxes boxes(err);
    const std::unique_ptr<ProgramCore> core =
        MakeCore(activity, boxes, settings, clock, err, "Error: ");
    if (!core) {
        return 1;
    }
    signals.alsoSet(&core->values.StopRequested);
    if (verbose) {
        core->datos.SetProgressSink(&progress);
    }
    core->global.ReadAdminSettings();
    if (boxes.shown() > 0) {
        return 1;
    }
    std::string error;
    const std::optional<InstallationLock> lock =
        InstallationLock::TryAcquire(core->datos.InstallationLockPath(), error);
    if (!lock) {
        err << "krvbackup: " << (error.empty() ? kAnotherRun : error) << '\n';
        return 1;
    }
    std::vector<TDatosLic::VerifyResult> results;
    try {
        results = core->datos.VerifyNow(backupFile);
    } catch (const std::exception& e) {
        err << "krvbackup: " << ProofWordsInEnglish(e.what()) << '\n';
        return 1;
    }
    if (results.empty()) {
        err << "krvbackup: no backup to verify\n";
        return 1;
    }
    bool allProved = true;
    for (const TDatosLic::VerifyResult& r : results) {
        // A proof that could not be made is no verdict on the backup.
        out << (r.proved    ? "OK     "
                : r.notMade ? "NOT PROVED "
                            : "FAILED ")
            << r.backupFile << " (" << r.company << ")\n";
        PrintComparison(out, r);
        allProved = allProved && r.proved;
    }
    out << std::flush;
    return allProved ? 0 : 1;
}

int RunHeadless(HeadlessMode mode, bool verbose, const std::string& metricsOption,
                const EnvironmentSettings& settings, const Clock& clock, std::ostream& out,
                std::ostream& err) {
    // The service too ends at once: its manager says so, and starts it again a while later
    // (krvbackup.service), when the file may be in its place.
    if (const std::string problem = SettingsFileProblem(err); !problem.empty()) {
        err << "krvbackup: " << problem << '\n';
        return 1;
    }
    const std::string metricsFile = metricsOption.empty() ? settings.metricsFile : metricsOption;
    StopSignals signals;
    StreamActivity activity(out);
    StreamProgress progress(out);
    StreamBoxes boxes(err);
    const std::unique_ptr<ProgramCore> core =
        MakeCore(activity, boxes, settings, clock, err, "Error: ");
    if (!core) {
        return 1;
    }

    signals.alsoSet(&core->values.StopRequested);
    if (verbose) {
        core->datos.SetProgressSink(&progress);
    }

    // Activation, as the window's: settings, interval, then the timer.
    core->global.ReadAdminSettings();
    core->values.setInterval("00", "30");
    const std::chrono::milliseconds interval(core->values.IntervalMilliseconds());

    // Before anything else: a rebuild that an earlier instance left unfinished (killed,
    // power lost) is put right, the database back at its path and the service running.
    // One that cannot be is told at once, unless a run follows at once to tell it.
    core->runner.recoverAtStartUp(mode == HeadlessMode::Resident);

    if (mode != HeadlessMode::Resident) {
        // --tick: the same run as the timer's, scheduled, not manual.
        const RunOutcome outcome = TimedRun(*core, mode == HeadlessMode::RunNow, metricsFile);
        if (outcome == RunOutcome::Busy) {
            err << "krvbackup: " << kAnotherRun << '\n';
        }
        return outcome == RunOutcome::Succeeded && boxes.shown() == 0 ? 0 : 1;
    }
    // Every interval a scheduled run; a run asked for at once (the service's run-now
    // control) is a manual one, as the window's button.
    for (;;) {
        const StopSignals::Wake wake = signals.waitForWake(interval);
        if (wake == StopSignals::Wake::Stop) {
            return 0;
        }
        TimedRun(*core, wake == StopSignals::Wake::RunNow, metricsFile);
    }
}

}  // namespace krv
