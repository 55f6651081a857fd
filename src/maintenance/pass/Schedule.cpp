// The schedule of the passes: see Schedule.h.
#include "maintenance/pass/Schedule.h"

#include <algorithm>
#include <cstdio>

namespace krv::Schedule {

namespace {

constexpr Minute kMinutesADay = 24 * 60;

// Days since 1970-01-01 of a date of the proleptic Gregorian calendar, and back.
long long daysFromCivil(long long y, long long m, long long d) {
    // Counting the year from March puts the leap day at its end, and an era is a 400-year cycle of
    // 146097 days. For 1970-01-01: y 1969, era 4, yoe 369, doy 306, doe 135080, and 4 * 146097 +
    // 135080 - 719468 = 0.
    y -= m <= 2 ? 1 : 0;
    const long long era = (y >= 0 ? y : y - 399) / 400;
    const long long yoe = y - era * 400;
    const long long doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const long long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

// The inverse of daysFromCivil: day 0 gives 1970-01-01 and day -1 gives 1969-12-31.
void civilFromDays(long long z, int& year, int& month, int& day) {
    z += 719468;
    const long long era = (z >= 0 ? z : z - 146096) / 146097;
    const long long doe = z - era * 146097;
    const long long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const long long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const long long mp = (5 * doy + 2) / 153;
    const long long d = doy - (153 * mp + 2) / 5 + 1;
    const long long m = mp < 10 ? mp + 3 : mp - 9;
    year = static_cast<int>(yoe + era * 400 + (m <= 2 ? 1 : 0));
    month = static_cast<int>(m);
    day = static_cast<int>(d);
}

// Rounds toward minus infinity, where / truncates toward zero: floorDiv(-1, 1440) is -1, not 0, so
// minute -1 falls on 1969-12-31.
long long floorDiv(long long a, long long b) {
    return a / b - ((a % b != 0 && (a < 0) != (b < 0)) ? 1 : 0);
}

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) {
        text.remove_prefix(1);
    }
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) {
        text.remove_suffix(1);
    }
    return text;
}

// One to `most` decimal digits, the whole text.
std::optional<int> number(std::string_view text, std::size_t most) {
    // No sign is allowed, and every caller here passes at most 4 digits, so n cannot overflow.
    if (text.empty() || text.size() > most) {
        return std::nullopt;
    }
    int n = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
        n = n * 10 + (c - '0');
    }
    return n;
}

// month must be 1 to 12, and ParseMinuteText checks that before it calls.
int daysInMonth(int year, int month) {
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month == 2 && leap ? 29 : kDays[month - 1];
}

}  // namespace

// No field is checked. The result counts minutes from 1970-01-01 00:00, so 1970-01-02 01:30 gives
// 1440 + 90 = 1530.
Minute MinuteOf(const CivilMinute& at) {
    return daysFromCivil(at.year, at.month, at.day) * kMinutesADay + at.hour * 60 + at.minute;
}

CivilMinute CivilOf(Minute at) {
    CivilMinute civil;
    const long long days = floorDiv(at, kMinutesADay);
    civilFromDays(days, civil.year, civil.month, civil.day);
    // floorDiv keeps ofDay within 0 to 1439 for minutes before 1970 too.
    const Minute ofDay = at - days * kMinutesADay;
    civil.hour = static_cast<int>(ofDay / 60);
    civil.minute = static_cast<int>(ofDay % 60);
    return civil;
}

int WeekdayOf(Minute at) {
    // 1970-01-01 was a Thursday.
    const long long days = floorDiv(at, kMinutesADay);
    // Sunday is 0: day 0 gives (0 + 7 + 4) % 7 = 4, Thursday. The + 7 keeps a negative remainder,
    // for days before 1970, in range.
    return static_cast<int>(((days % 7) + 7 + 4) % 7);
}

std::string MinuteText(Minute at) {
    const CivilMinute c = CivilOf(at);
    char text[32];
    // Gives exactly 16 characters for years 0 to 9999, the form that ParseMinuteText reads back.
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d", c.year, c.month, c.day, c.hour,
                  c.minute);
    return text;
}

std::optional<Minute> ParseMinuteText(std::string_view text) {
    if (text.size() != 16 || text[4] != '-' || text[7] != '-' || text[10] != ' ' ||
        text[13] != ':') {
        return std::nullopt;
    }
    const std::optional<int> year = number(text.substr(0, 4), 4);
    const std::optional<int> month = number(text.substr(5, 2), 2);
    const std::optional<int> day = number(text.substr(8, 2), 2);
    const std::optional<int> hour = number(text.substr(11, 2), 2);
    const std::optional<int> minute = number(text.substr(14, 2), 2);
    // The month is checked before daysInMonth uses it to index its table, and February 29 passes
    // only in a leap year.
    if (!year || !month || !day || !hour || !minute || *month < 1 || *month > 12 || *day < 1 ||
        *day > daysInMonth(*year, *month) || *hour > 23 || *minute > 59) {
        return std::nullopt;
    }
    return MinuteOf({*year, *month, *day, *hour, *minute});
}

std::optional<int> TimeOfDay(std::string_view text) {
    text = trimmed(text);
    const std::size_t colon = text.find(':');
    if (colon == std::string_view::npos) {
        return std::nullopt;
    }
    std::string_view minutes = text.substr(colon + 1);
    const std::size_t second = minutes.find(':');
    // A seconds part must be one or two digits, but its value is neither range-checked nor used:
    // "07:30:00" gives 450.
    if (second != std::string_view::npos) {
        if (!number(minutes.substr(second + 1), 2)) {
            return std::nullopt;
        }
        minutes = minutes.substr(0, second);
    }
    // Spaces around the hour and the minutes are allowed: " 8 : 5 " gives 485.
    const std::optional<int> h = number(trimmed(text.substr(0, colon)), 2);
    const std::optional<int> m = number(trimmed(minutes), 2);
    if (!h || !m || *h > 23 || *m > 59) {
        return std::nullopt;
    }
    return *h * 60 + *m;
}

bool IsTimeSet(std::string_view text) {
    const std::string_view t = trimmed(text);
    // A text that TimeOfDay rejects, such as "25:00", still counts as set here.
    return !t.empty() && t != ":";
}

Window WindowOf(std::optional<Minute> previousEnd, Minute clock, Minute firstMinutes) {
    // When the previous end lies ahead of the clock by at most kLongestStepBack, the window has
    // after and upTo both at the clock and keeps that end.
    if (previousEnd && *previousEnd > clock && *previousEnd - clock <= kLongestStepBack) {
        return {clock, clock, *previousEnd};
    }
    // With no usable previous end, the window reaches back firstMinutes + 1, kept within 1 to
    // kLongestWindow; firstMinutes 0 reaches back 1 minute.
    Window window{clock - std::clamp<Minute>(firstMinutes + 1, 1, kLongestWindow), clock, clock};
    if (previousEnd && *previousEnd <= clock) {
        // Later windows start where the last selection ended, but reach back at most
        // kLongestWindow.
        window.after = std::max(*previousEnd, clock - kLongestWindow);
    }
    return window;
}

std::optional<Minute> MomentIn(const Window& window, int timeOfDay) {
    // Starts at midnight of window.after's day and tries that day's moment, then each following
    // day's up to upTo, returning the first one the window contains.
    const Minute firstDay = floorDiv(window.after, kMinutesADay) * kMinutesADay;
    for (Minute day = firstDay; day <= window.upTo; day += kMinutesADay) {
        const Minute at = day + timeOfDay;
        if (window.contains(at)) {
            return at;
        }
    }
    return std::nullopt;
}

bool BackupDayOf(std::string_view diaMesBackup, const CivilMinute& day) {
    const std::string_view rule = trimmed(diaMesBackup);
    if (rule == "00") {
        return true;
    }
    const std::optional<int> n = number(rule, 2);
    if (!n) {
        return false;
    }
    // A rule of 28 or more means the 27th in February. Otherwise the day must match exactly, so 31
    // never matches a 30-day month and "0" never matches.
    const int wanted = *n >= 28 && day.month == 2 ? 27 : *n;
    return wanted == day.day;
}

bool BackupDue(const BackupCandidate& company, const Window& window) {
    // Overdue counts only for a company with a time set at all (blank or ":" is none).
    const bool anyTimeSet = std::any_of(company.times.begin(), company.times.end(),
                                        [](const std::string& time) { return IsTimeSet(time); });
    // An overdue company with a time set is due whatever the window holds.
    if (company.overdue && anyTimeSet) {
        return true;
    }
    for (const std::string& time : company.times) {
        const std::optional<int> ofDay = TimeOfDay(time);
        if (!ofDay) {
            continue;
        }
        const std::optional<Minute> at = MomentIn(window, *ofDay);
        if (at && BackupDayOf(company.diaMesBackup, CivilOf(*at))) {
            return true;
        }
    }
    return false;
}

std::optional<Minute> RebuildMoment(const RebuildCandidate& company, const Window& window) {
    const std::optional<int> ofDay = TimeOfDay(company.time);
    if (!ofDay) {
        return std::nullopt;
    }
    const std::optional<Minute> at = MomentIn(window, *ofDay);
    // weekdays is indexed by WeekdayOf, with Sunday at 0.
    if (!at || !company.weekdays[static_cast<std::size_t>(WeekdayOf(*at))]) {
        return std::nullopt;
    }
    return at;
}

Minute LatenessForGrace(Minute scheduled, Minute runStart, std::optional<Minute> lastRunEnd) {
    Minute from = scheduled;
    // A last run that ended after this run's start is ignored.
    if (lastRunEnd && *lastRunEnd <= runStart) {
        from = std::max(from, *lastRunEnd);
    }
    // With a schedule of 02:00, a last run that ended at 02:20 and this run starting at 02:25, the
    // lateness is 5 minutes; it is never below 0.
    return std::max<Minute>(runStart - from, 0);
}

}  // namespace krv::Schedule
