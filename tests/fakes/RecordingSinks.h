// Activity sink and message boxes that keep what they receive.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "logs/MaintenanceLog.h"
#include "settings/MessageBoxes.h"

namespace krv::test {

// Both methods take the mutex, so lines may be appended from another thread while a test reads
// them; lines() hands back a copy taken under the lock.
class RecordingActivity final : public ActivitySink {
public:
    void appendActivityLine(const std::string& line) override {
        std::lock_guard lock(mutex_);
        lines_.push_back(line);
    }
    std::vector<std::string> lines() const {
        std::lock_guard lock(mutex_);
        return lines_;
    }

private:
    // Mutable so that the const lines() can still lock it.
    mutable std::mutex mutex_;
    std::vector<std::string> lines_;
};

// Keeps each error text in the order showError received it.
class RecordingBoxes final : public MessageBoxes {
public:
    void showError(const std::string& text) override { shown.push_back(text); }
    std::vector<std::string> shown;
};

}  // namespace krv::test
