// The schedule of the passes: which backup times and rebuild times a selection takes.
// Each selection of a kind takes the times from where the previous selection of that kind
// ended (after it) up to its own clock (up to and including it), so that no minute of the
// schedule is passed over or taken twice, however long the runs between them were. Moments
// are whole minutes of the database server's clock ("Now" on the server, its own local
// time), counted from 1970-01-01 00:00; they are never read from the local clock.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace krv::Schedule {

using Minute = long long;

struct CivilMinute {
    int year = 1970;
    int month = 1;  // 1..12
    int day = 1;    // 1..31
    int hour = 0;
    int minute = 0;
};

// The moment of a date and time, and back. MinuteOf takes only a valid date.
Minute MinuteOf(const CivilMinute& at);
CivilMinute CivilOf(Minute at);
// 0 = Sunday .. 6 = Saturday.
int WeekdayOf(Minute at);
// "2024-02-27 10:17", and the moment such a text names (none for anything else).
std::string MinuteText(Minute at);
std::optional<Minute> ParseMinuteText(std::string_view text);
// "HH:MM" as the register keeps it ("9:5" and blanks around it taken too; seconds after a
// second colon are left out): minutes since midnight. None for a time not set (blank or
// ":") and for anything that is no time of day.
std::optional<int> TimeOfDay(std::string_view text);
// Whether a time is set at all: neither blank nor ":" (a time set that TimeOfDay cannot
// read is the register's fault, which the pass reports).
bool IsTimeSet(std::string_view text);

// The moments a selection takes: after `after`, up to and including `upTo`.
struct Window {
    Minute after = 0;
    Minute upTo = 0;
    // Where the next selection of the kind begins: `upTo`, or the end that the previous
    // selection reached when the clock has since stepped back.
    Minute nextAfter = 0;
    bool contains(Minute at) const { return after < at && at <= upTo; }
};

// A window reaches back at most a day.
inline constexpr Minute kLongestWindow = 24 * 60;
// How far a clock may step back (an hour when summer time ends, seconds to minutes when
// it is set) and still be taken for the same clock: the times it passes again were taken.
inline constexpr Minute kLongestStepBack = 2 * 60;

// The window of a selection at `clock`: from the end of the previous selection of the same
// kind. A previous end later than the clock by no more than kLongestStepBack: the clock
// stepped back, the window is empty and the next selection still begins at that end. None,
// or one later than that (unusable): the last `firstMinutes` minutes and the clock's own
// minute, as a selection always took. Never more than a day.
Window WindowOf(std::optional<Minute> previousEnd, Minute clock, Minute firstMinutes);

// The moment in the window at which a time of day falls, if it does (a window is no
// longer than a day, so it falls there once at most).
std::optional<Minute> MomentIn(const Window& window, int timeOfDay);

// Whether the day-of-month rule of DIAMESBACKUP lets a backup time fall on the day of
// `day`: "00" every day; a day of the month on that day (28 and later count as the 27th
// in February); nothing else, or nothing set, never.
bool BackupDayOf(std::string_view diaMesBackup, const CivilMinute& day);

// A company backed up on a schedule (REALIZABACKUP "S").
struct BackupCandidate {
    std::string diaMesBackup;
    std::array<std::string, 3> times;  // HORABACKUP01..03
    bool overdue = false;              // its last backup is older than the overdue rule
};

// Due when overdue, or when one of its times falls in the window on a day its
// day-of-month rule lets.
bool BackupDue(const BackupCandidate& company, const Window& window);

// A company rebuilt on a schedule (REALIZARESTORE "S").
struct RebuildCandidate {
    std::string time;                // HORARESTORE
    std::array<bool, 7> weekdays{};  // RESTOREDOMINGO, RESTORELUNES .. RESTORESABADO
};

// The moment its rebuild falls in the window on one of its weekdays; none when none does.
std::optional<Minute> RebuildMoment(const RebuildCandidate& company, const Window& window);

// How late a scheduled rebuild is for the grace (KRV_REBUILD_GRACE): the minutes the
// program was not at work between its moment and the start of the run that selects it,
// i.e. from the later of its moment and the end of the last run (when that is known and not
// after the start) to `runStart`. The wait between runs counts; the runs themselves (this
// one's backup pass included) do not; a time that passed while the program was not
// running counts whole. Never less than 0.
Minute LatenessForGrace(Minute scheduled, Minute runStart, std::optional<Minute> lastRunEnd);

}  // namespace krv::Schedule
