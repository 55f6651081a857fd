// SIGINT, SIGTERM, SIGHUP and SIGQUIT as a request to end the program. The signals are blocked in
// every thread (create this before any other thread) and taken by sigwait in a thread of their own,
// so a run is never interrupted: it sees the request only where it looks. (The Firebird client
// library installs handlers of its own for these signals; blocked, they never reach them.)
// Under Windows' service manager the service's stop and run-now controls come through
// RequestStop and RequestRun (ServiceHost.h).
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace krv {

class StopSignals {
public:
    // `onStop`, when given, is called on the watcher's thread at each request.
    explicit StopSignals(std::function<void()> onStop = {});
    ~StopSignals();
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;

    // A flag to raise as well when a stop is requested (the passes look at it).
    void alsoSet(std::atomic<bool>* flag) {
        alsoSet_ = flag;
        std::lock_guard lock(mutex_);
        if (stopped_) {
            *flag = true;
        }
    }

    // Waits until the time has passed or a stop was requested; true when stopped.
    bool waitFor(std::chrono::milliseconds duration);

    // What ended a wait: the time passed, a stop, or a run asked for at once.
    enum class Wake { Elapsed, Stop, RunNow };
    // Waits as waitFor does, and also ends at a run asked for (which it takes).
    Wake waitForWake(std::chrono::milliseconds duration);

    // A stop asked for otherwise than by a signal (the service manager's stop control),
    // taken as a signal is. One asked for while no StopSignals exists is kept for the
    // next one made, which then stops at once.
    static void RequestStop();
    // A run asked for at once (the service's run-now control); while no StopSignals
    // exists it is kept in the same way.
    static void RequestRun();

private:
    void watch();
    // Both platforms' watchers, and RequestStop: the request taken.
    void stop();
    // Made known to, and withdrawn from, RequestStop and RequestRun.
    void attach();
    void detach();

    std::function<void()> onStop_;
    // The signals taken and the mask the program had before (the system's types).
    struct SignalSets;
    std::unique_ptr<SignalSets> sets_;
    std::thread watcher_;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool stopped_ = false;
    bool runAskedFor_ = false;
    std::atomic<bool> ending_{false};
    std::atomic<std::atomic<bool>*> alsoSet_{nullptr};
};

}  // namespace krv
