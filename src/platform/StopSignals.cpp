// What both platforms' StopSignals share: the waits, the request taken, and the requests
// made otherwise than by a signal (RequestStop, RequestRun).
#include <mutex>
#include <utility>

#include "platform/StopSignals.h"

namespace krv {

namespace {

// The StopSignals that takes RequestStop and RequestRun, and what was asked for while
// there was none.
std::mutex requestsMutex;
StopSignals* current = nullptr;
bool stopKept = false;
bool runKept = false;

}  // namespace

bool StopSignals::waitFor(std::chrono::milliseconds duration) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, duration, [this] { return stopped_; });
}

StopSignals::Wake StopSignals::waitForWake(std::chrono::milliseconds duration) {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, duration, [this] { return stopped_ || runAskedFor_; });
    if (stopped_) {
        return Wake::Stop;
    }
    if (runAskedFor_) {
        runAskedFor_ = false;
        return Wake::RunNow;
    }
    return Wake::Elapsed;
}

void StopSignals::stop() {
    {
        std::lock_guard lock(mutex_);
        stopped_ = true;
    }
    if (std::atomic<bool>* flag = alsoSet_.load()) {
        *flag = true;
    }
    changed_.notify_all();
    if (onStop_) {
        onStop_();
    }
}

void StopSignals::attach() {
    bool stopNow = false;
    {
        std::lock_guard lock(requestsMutex);
        current = this;
        stopNow = std::exchange(stopKept, false);
        if (std::exchange(runKept, false)) {
            std::lock_guard own(mutex_);
            runAskedFor_ = true;
        }
    }
    if (stopNow) {
        stop();
    }
}

void StopSignals::detach() {
    std::lock_guard lock(requestsMutex);
    if (current == this) {
        current = nullptr;
    }
}

void StopSignals::RequestStop() {
    std::lock_guard lock(requestsMutex);
    if (current == nullptr) {
        stopKept = true;
        return;
    }
    current->stop();
}

void StopSignals::RequestRun() {
    std::lock_guard lock(requestsMutex);
    if (current == nullptr) {
        runKept = true;
        return;
    }
    {
        std::lock_guard own(current->mutex_);
        current->runAskedFor_ = true;
    }
    current->changed_.notify_all();
}

}  // namespace krv
