// The seam through which the program reads the local clock: log stamps, backup file
// names, the run log's month and the pauses of the maintenance passes. Tests replace it
// with a fixed clock; the database server's clock is not read through here.
#pragma once

#include <chrono>
#include <ctime>
#include <string>

namespace krv {

// A broken-down local date and time.
struct LocalDateTime {
    int year = 1900;
    int month = 1;  // 1..12
    int day = 1;    // 1..31
    int hour = 0;
    int minute = 0;
    int second = 0;
    int weekday = 0;  // 0 = Sunday .. 6 = Saturday

    std::tm toTm() const;
};

class Clock {
public:
    virtual ~Clock() = default;
    virtual std::chrono::system_clock::time_point now() const = 0;
    // Blocks for the given time (a pause of a pass).
    virtual void sleepFor(std::chrono::milliseconds duration) const = 0;

    // The current local date and time, in the process's time zone.
    LocalDateTime local() const;
};

class SystemClock final : public Clock {
public:
    std::chrono::system_clock::time_point now() const override;
    void sleepFor(std::chrono::milliseconds duration) const override;
};

// A clock that stands still at a chosen moment until it is moved; sleeping moves it.
class FixedClock final : public Clock {
public:
    explicit FixedClock(std::chrono::system_clock::time_point at) : at_(at) {}
    // The given local date and time, in the process's time zone.
    static FixedClock atLocal(int year, int month, int day, int hour, int minute, int second);

    std::chrono::system_clock::time_point now() const override { return at_; }
    void sleepFor(std::chrono::milliseconds duration) const override { at_ += duration; }
    void set(std::chrono::system_clock::time_point at) { at_ = at; }
    void setLocal(int year, int month, int day, int hour, int minute, int second);

private:
    mutable std::chrono::system_clock::time_point at_;
};

LocalDateTime toLocal(std::chrono::system_clock::time_point at);
// The broken-down local time of a moment, in the process's time zone.
std::tm LocalTm(std::time_t seconds);

}  // namespace krv
