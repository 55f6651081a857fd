// The console's control events as the request to end: Ctrl+C, Ctrl+Break, the console
// window closed, the user logging off, the machine shutting down, taken as SIGINT and
// SIGTERM are on POSIX. The system calls the handler on a thread of its own; it wakes the
// watcher, which does what the POSIX watcher does. For a close, log-off or shutdown the
// system ends the process when the handler returns, so the handler waits there until the
// program has ended its run and let go of its StopSignals (the system's own time limit
// for those events bounds the wait). A service ignores a log-off.
#include "platform/StopSignals.h"
#include "platform/Windows-win32.h"

namespace krv {

namespace {

struct ControlEvents {
    UniqueHandle request{CreateEventW(nullptr, TRUE, FALSE, nullptr)};  // a stop asked for
    UniqueHandle ended{CreateEventW(nullptr, TRUE, FALSE, nullptr)};    // the program let go
};

std::atomic<ControlEvents*> current{nullptr};

BOOL WINAPI onControl(DWORD event) {
    ControlEvents* sets = current.load();
    if (sets == nullptr) {
        return FALSE;
    }
    // A service hears of every user's log-off; it goes on running.
    if (event == CTRL_LOGOFF_EVENT && ProcessIsService()) {
        return TRUE;
    }
    SetEvent(sets->request.get());
    if (event == CTRL_CLOSE_EVENT || event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT) {
        WaitForSingleObject(sets->ended.get(), INFINITE);
    }
    return TRUE;
}

}  // namespace

struct StopSignals::SignalSets : ControlEvents {};

StopSignals::StopSignals(std::function<void()> onStop)
    : onStop_(std::move(onStop)), sets_(std::make_unique<SignalSets>()) {
    current = sets_.get();
    SetConsoleCtrlHandler(onControl, TRUE);
    watcher_ = std::thread([this] { watch(); });
    attach();
}

StopSignals::~StopSignals() {
    detach();
    ending_ = true;
    SetEvent(sets_->request.get());
    watcher_.join();
    SetConsoleCtrlHandler(onControl, FALSE);
    current = nullptr;
    SetEvent(sets_->ended.get());
}

void StopSignals::watch() {
    while (WaitForSingleObject(sets_->request.get(), INFINITE) == WAIT_OBJECT_0) {
        if (ending_) {
            return;
        }
        ResetEvent(sets_->request.get());
        stop();
    }
}

}  // namespace krv
