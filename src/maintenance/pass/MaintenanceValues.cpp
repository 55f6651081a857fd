/*
 * Reads the interval's hour and minute texts as whole numbers and turns them into milliseconds.
 */
#include "maintenance/pass/MaintenanceValues.h"

#include <charconv>

namespace krv {

long long MaintenanceValues::WholeNumber(const std::string& text) {
    long long value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Trailing characters such as "12a", a leading sign or space, or a value beyond long long all
    // give 0.
    if (error != std::errc() || end != text.data() + text.size()) {
        return 0;
    }
    return value;
}

long long MaintenanceValues::IntervalMilliseconds() const {
    return (WholeNumber(MaintenanceHours()) * 3600 + WholeNumber(MaintenanceMinutes()) * 60) * 1000;
}

}  // namespace krv
