#include "platform/StopSignals.h"

#include <pthread.h>
#include <signal.h>

namespace krv {

struct StopSignals::SignalSets {
    sigset_t set{};
    sigset_t previous{};
};

StopSignals::StopSignals(std::function<void()> onStop)
    : onStop_(std::move(onStop)), sets_(std::make_unique<SignalSets>()) {
    sigset_t& set = sets_->set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    // A dropped terminal and a quit key end the program the same way: after the company
    // in progress, never in the middle of a swap (and SIGQUIT dumps no core).
    sigaddset(&set, SIGHUP);
    sigaddset(&set, SIGQUIT);
    sigaddset(&set, SIGUSR2);  // wakes the watcher when the program ends by itself
    pthread_sigmask(SIG_BLOCK, &set, &sets_->previous);
    watcher_ = std::thread([this] { watch(); });
    attach();
}

StopSignals::~StopSignals() {
    detach();
    ending_ = true;
    pthread_kill(watcher_.native_handle(), SIGUSR2);
    watcher_.join();
    pthread_sigmask(SIG_SETMASK, &sets_->previous, nullptr);
}

void StopSignals::watch() {
    int signal = 0;
    while (sigwait(&sets_->set, &signal) == 0) {
        if (signal == SIGUSR2) {
            if (ending_) {
                return;
            }
            continue;
        }
        stop();
    }
}

}  // namespace krv
