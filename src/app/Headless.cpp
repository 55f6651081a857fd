#include "app/Headless.h"

#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "app/InstallationLock.h"
#include "app/KrvError.h"
#include "app/ProgramCore.h"
#include "app/Progress.h"
#include "app/StopSignals.h"
#include "maintenance/RegisterCheck.h"
#include "maintenance/RetentionPass.h"

namespace krv {

namespace {

class StreamActivity final : public ActivitySink {
public:
    explicit StreamActivity(std::ostream& out) : out_(out) {}
    void appendActivityLine(const std::string& line) override {
        std::lock_guard lock(mutex_);
        out_ << line << '\n' << std::flush;
    }

private:
    std::mutex mutex_;
    std::ostream& out_;
};

class StreamProgress final : public ProgressSink {
public:
    explicit StreamProgress(std::ostream& out) : out_(out) {}
    void showProgress(const std::string& company, const std::string& step,
                      const std::string& serverLine) override {
        if (company.empty()) {
            return;
        }
        std::lock_guard lock(mutex_);
        out_ << "    " << company << " | " << step;
        if (!serverLine.empty()) {
            out_ << " | " << serverLine;
        }
        out_ << '\n' << std::flush;
    }

private:
    std::mutex mutex_;
    std::ostream& out_;
};

class StreamBoxes final : public MessageBoxes {
public:
    explicit StreamBoxes(std::ostream& err) : err_(err) {}
    void showError(const std::string& text) override {
        std::lock_guard lock(mutex_);
        err_ << "Error: " << text << '\n' << std::flush;
        ++shown_;
    }
    int shown() const {
        std::lock_guard lock(mutex_);
        return shown_;
    }

private:
    mutable std::mutex mutex_;
    std::ostream& err_;
    int shown_ = 0;
};

}  // namespace

int RunCheck(const Clock& clock, std::ostream& out, std::ostream& err) {
    // Nothing of a pass is shown: the check writes only its report.
    StreamActivity activity(err);
    StreamBoxes boxes(err);
    std::unique_ptr<ProgramCore> core;
    try {
        core = std::make_unique<ProgramCore>(activity, boxes, clock);
    } catch (const std::exception& e) {
        out << "KRVBACKUP CRITICAL - " << e.what() << '\n';
        return 2;
    }
    const RegisterCheckResult result = CheckRegister(core->datos);
    out << result.report << std::flush;
    return result.status;
}

int RunPrune(bool dryRun, const Clock& clock, std::ostream& out, std::ostream& err) {
    const RetentionSettingsRead read = ReadRetentionSettings();
    if (!read.error.empty()) {
        err << "krvbackup: retention refused, nothing is removed: " << read.error << '\n';
        return 1;
    }
    if (!read.settings.on()) {
        out << "Retention is off: none of " << RetentionSetting::kKeepLast << ", "
            << RetentionSetting::kKeepDaily << ", " << RetentionSetting::kKeepMonthly << ", "
            << RetentionSetting::kKeepCopies << " is set; nothing is removed.\n";
        return 0;
    }
    StreamActivity activity(err);
    StreamBoxes boxes(err);
    std::unique_ptr<ProgramCore> core;
    try {
        core = std::make_unique<ProgramCore>(activity, boxes, clock);
    } catch (const std::exception& e) {
        err << "Error: " << e.what() << '\n';
        return 1;
    }
    std::optional<InstallationLock> lock;
    if (!dryRun) {
        std::string error;
        lock = InstallationLock::TryAcquire(core->datos.InstallationLockPath(), error);
        if (!lock) {
            err << "krvbackup: "
                << (error.empty() ? "another run is in progress in this installation" : error)
                << '\n';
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
    const bool failed = report.registerUnreadable || (!dryRun && report.removed < report.toRemove);
    return failed || boxes.shown() > 0 ? 1 : 0;
}

int RunHeadless(bool runNow, bool verbose, const Clock& clock, std::ostream& out,
                std::ostream& err) {
    StopSignals signals;
    StreamActivity activity(out);
    StreamProgress progress(out);
    StreamBoxes boxes(err);
    std::unique_ptr<ProgramCore> core;
    try {
        core = std::make_unique<ProgramCore>(activity, boxes, clock);
    } catch (const std::exception& e) {
        err << "Error: " << e.what() << '\n';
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
    core->runner.recoverAtStartUp();

    if (runNow) {
        const RunOutcome outcome = core->runner.run(true);
        if (outcome == RunOutcome::Busy) {
            err << "krvbackup: another run is in progress in this installation\n";
        }
        return outcome == RunOutcome::Succeeded && boxes.shown() == 0 ? 0 : 1;
    }
    while (!signals.waitFor(interval)) {
        core->runner.run(false);
    }
    return 0;
}

}  // namespace krv
