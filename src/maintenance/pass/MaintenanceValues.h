// Values shared between the front end and the passes: the maintenance interval, set at
// each activation, and the flag of an operator-started run.
#pragma once

#include <atomic>
#include <mutex>
#include <string>

namespace krv {

class MaintenanceValues {
public:
    std::string MaintenanceHours() const {
        std::lock_guard lock(mutex_);
        return hours_;
    }
    std::string MaintenanceMinutes() const {
        std::lock_guard lock(mutex_);
        return minutes_;
    }
    void setInterval(const std::string& hours, const std::string& minutes) {
        std::lock_guard lock(mutex_);
        hours_ = hours;
        minutes_ = minutes;
    }
    // The interval in milliseconds: (hours * 3600 + minutes * 60) * 1000.
    long long IntervalMilliseconds() const;

    // True for the length of an operator-started run.
    std::atomic<bool> ManualRun{false};
    // Set when the program has been asked to end (SIGINT, SIGTERM); a pass may end
    // early at a safe point, never in the middle of a file swap.
    std::atomic<bool> StopRequested{false};

    // A decimal text as a whole number; 0 for a text that is not one.
    static long long WholeNumber(const std::string& text);

private:
    mutable std::mutex mutex_;
    std::string hours_;
    std::string minutes_;
};

}  // namespace krv
