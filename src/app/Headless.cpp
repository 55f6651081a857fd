#include "app/Headless.h"

#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "app/KrvError.h"
#include "app/ProgramCore.h"
#include "app/Progress.h"
#include "maintenance/RegisterCheck.h"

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

// Turns SIGINT and SIGTERM into a stop request. The signals are blocked in every thread
// and taken by sigwait in a thread of their own, so a run is never interrupted; it
// sees the request only where it chooses to look.
class StopSignals {
public:
    StopSignals() {
        sigemptyset(&set_);
        sigaddset(&set_, SIGINT);
        sigaddset(&set_, SIGTERM);
        sigaddset(&set_, SIGUSR2);  // wakes the watcher when the program ends by itself
        pthread_sigmask(SIG_BLOCK, &set_, &previous_);
        watcher_ = std::thread([this] { watch(); });
    }
    ~StopSignals() {
        ending_ = true;
        pthread_kill(watcher_.native_handle(), SIGUSR2);
        watcher_.join();
        pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
    }
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;

    // A flag to raise as well when a stop is requested (the passes look at it).
    void alsoSet(std::atomic<bool>* flag) { alsoSet_ = flag; }

    // Waits until the time has passed or a stop was requested; true when stopped.
    bool waitFor(std::chrono::milliseconds duration) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, duration, [this] { return stopped_; });
    }

private:
    void watch() {
        int signal = 0;
        while (sigwait(&set_, &signal) == 0) {
            if (signal == SIGUSR2) {
                if (ending_) {
                    return;
                }
                continue;
            }
            {
                std::lock_guard lock(mutex_);
                stopped_ = true;
            }
            if (std::atomic<bool>* flag = alsoSet_.load()) {
                *flag = true;
            }
            changed_.notify_all();
        }
    }

    sigset_t set_{};
    sigset_t previous_{};
    std::thread watcher_;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool stopped_ = false;
    std::atomic<bool> ending_{false};
    std::atomic<std::atomic<bool>*> alsoSet_{nullptr};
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

    if (runNow) {
        const RunOutcome outcome = core->runner.run(true);
        return outcome == RunOutcome::Succeeded && boxes.shown() == 0 ? 0 : 1;
    }
    while (!signals.waitFor(interval)) {
        core->runner.run(false);
    }
    return 0;
}

}  // namespace krv
