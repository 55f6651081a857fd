// Local clock seam: the system clock and a fixed clock for tests.
#include "base/Clock.h"

#include <thread>

namespace krv {

std::tm LocalDateTime::toTm() const {
    std::tm t{};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_sec = second;
    t.tm_wday = weekday;
    // -1 lets mktime decide from the local rules whether daylight saving time applies at that
    // moment, instead of treating the fields as standard time.
    t.tm_isdst = -1;
    return t;
}

// Undoes the struct tm offsets: a tm_year of 124 and a tm_mon of 0 become year 2024 and month 1.
LocalDateTime toLocal(std::chrono::system_clock::time_point at) {
    const std::tm t = LocalTm(std::chrono::system_clock::to_time_t(at));
    LocalDateTime local;
    local.year = t.tm_year + 1900;
    local.month = t.tm_mon + 1;
    local.day = t.tm_mday;
    local.hour = t.tm_hour;
    local.minute = t.tm_min;
    local.second = t.tm_sec;
    local.weekday = t.tm_wday;
    return local;
}

LocalDateTime Clock::local() const {
    return toLocal(now());
}

std::chrono::system_clock::time_point SystemClock::now() const {
    return std::chrono::system_clock::now();
}

void SystemClock::sleepFor(std::chrono::milliseconds duration) const {
    std::this_thread::sleep_for(duration);
}

namespace {
// Weekday is left at 0: mktime ignores tm_wday on input. Out-of-range fields are normalised by
// mktime, so a day of 32 in January gives the first of February.
std::chrono::system_clock::time_point fromLocal(int year, int month, int day, int hour, int minute,
                                                int second) {
    LocalDateTime l;
    l.year = year;
    l.month = month;
    l.day = day;
    l.hour = hour;
    l.minute = minute;
    l.second = second;
    std::tm t = l.toTm();
    return std::chrono::system_clock::from_time_t(std::mktime(&t));
}
}  // namespace

FixedClock FixedClock::atLocal(int year, int month, int day, int hour, int minute, int second) {
    return FixedClock(fromLocal(year, month, day, hour, minute, second));
}

void FixedClock::setLocal(int year, int month, int day, int hour, int minute, int second) {
    at_ = fromLocal(year, month, day, hour, minute, second);
}

}  // namespace krv
