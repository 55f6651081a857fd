#include "platform/StopSignals.h"

#include <pthread.h>

namespace krv {

StopSignals::StopSignals(std::function<void()> onStop) : onStop_(std::move(onStop)) {
    sigemptyset(&set_);
    sigaddset(&set_, SIGINT);
    sigaddset(&set_, SIGTERM);
    // A dropped terminal and a quit key end the program the same way: after the company
    // in progress, never in the middle of a swap (and SIGQUIT dumps no core).
    sigaddset(&set_, SIGHUP);
    sigaddset(&set_, SIGQUIT);
    sigaddset(&set_, SIGUSR2);  // wakes the watcher when the program ends by itself
    pthread_sigmask(SIG_BLOCK, &set_, &previous_);
    watcher_ = std::thread([this] { watch(); });
}

StopSignals::~StopSignals() {
    ending_ = true;
    pthread_kill(watcher_.native_handle(), SIGUSR2);
    watcher_.join();
    pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
}

bool StopSignals::waitFor(std::chrono::milliseconds duration) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, duration, [this] { return stopped_; });
}

void StopSignals::watch() {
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
        if (onStop_) {
            onStop_();
        }
    }
}

}  // namespace krv
