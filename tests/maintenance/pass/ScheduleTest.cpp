// The schedule's windows on a fake clock: each selection takes the times since the
// previous one of its kind, across midnight and across the program's downtime.
#include "maintenance/pass/Schedule.h"

#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

namespace krv {
namespace {

using namespace Schedule;

Minute at(const std::string& text) {
    const std::optional<Minute> minute = ParseMinuteText(text);
    EXPECT_TRUE(minute.has_value()) << text;
    return minute.value_or(0);
}

TEST(Schedule, MomentsAndTheirTexts) {
    EXPECT_EQ(MinuteText(at("2024-02-29 23:59")), "2024-02-29 23:59");
    EXPECT_EQ(MinuteText(at("2024-02-29 23:59") + 1), "2024-03-01 00:00");
    EXPECT_EQ(MinuteText(at("1999-12-31 23:59") + 1), "2000-01-01 00:00");
    EXPECT_EQ(WeekdayOf(at("2024-02-27 00:00")), 2);  // a Tuesday
    EXPECT_EQ(WeekdayOf(at("2024-03-03 23:59")), 0);  // a Sunday
    for (const char* bad : {"", "2024-02-30 10:00", "2023-02-29 10:00", "2024-02-27 24:00",
                            "2024-02-27 10:60", "2024-02-27T10:00", "2024-2-27 10:00"}) {
        EXPECT_FALSE(ParseMinuteText(bad).has_value()) << bad;
    }
}

TEST(Schedule, TimesOfDayAsTheRegisterKeepsThem) {
    const std::pair<const char*, std::optional<int>> cases[] = {
        {"12:45", 12 * 60 + 45},
        {"9:5", 9 * 60 + 5},
        {" 23:59       ", 23 * 60 + 59},
        {"00:00", 0},
        {"10:17:30", 10 * 60 + 17},
        {"", std::nullopt},
        {":", std::nullopt},
        {" : ", std::nullopt},
        {"24:00", std::nullopt},
        {"10:60", std::nullopt},
        {"10", std::nullopt},
        {"ab:cd", std::nullopt},
        {"-1:10", std::nullopt},
    };
    for (const auto& [text, minutes] : cases) {
        EXPECT_EQ(TimeOfDay(text), minutes) << '"' << text << '"';
    }
}

TEST(Schedule, WindowRunsFromThePreviousEndToTheClock) {
    const Minute clock = at("2024-02-27 10:17");
    struct Case {
        const char* what;
        std::optional<Minute> previousEnd;
        Minute after;
    };
    const Case cases[] = {
        // As the selection always took: the clock's minute and the 30 before it.
        {"no earlier selection", std::nullopt, clock - 31},
        {"from where the previous ended", clock - 75, clock - 75},
        {"a short one after a short gap", clock - 3, clock - 3},
        {"the same minute: nothing", clock, clock},
        {"a previous end far in the future is not used", clock + 2 * 60 + 1, clock - 31},
        {"never more than a day", clock - 3 * 24 * 60, clock - 24 * 60},
    };
    for (const Case& c : cases) {
        const Window w = WindowOf(c.previousEnd, clock, 30);
        EXPECT_EQ(w.after, c.after) << c.what;
        EXPECT_EQ(w.upTo, clock) << c.what;
        EXPECT_EQ(w.nextAfter, clock) << c.what;
    }
    EXPECT_FALSE(WindowOf(clock - 10, clock, 30).contains(clock - 10));  // taken before
    EXPECT_TRUE(WindowOf(clock - 10, clock, 30).contains(clock));
}

// Summer time ends: 02:55 was selected, then the clock went back an hour. The times it
// passes again were taken; none is taken twice, and none after 02:55 is passed over.
TEST(Schedule, AClockThatStepsBackTakesNoTimeTwice) {
    const Minute end = at("2024-10-27 02:55");
    const Window back = WindowOf(end, at("2024-10-27 02:10"), 30);
    EXPECT_FALSE(back.contains(at("2024-10-27 02:10")));
    EXPECT_FALSE(back.contains(at("2024-10-27 01:50")));
    EXPECT_EQ(back.nextAfter, end);
    const Window later = WindowOf(back.nextAfter, at("2024-10-27 03:10"), 30);
    EXPECT_FALSE(later.contains(end));
    EXPECT_TRUE(later.contains(at("2024-10-27 02:56")));
    EXPECT_EQ(later.nextAfter, at("2024-10-27 03:10"));
}

TEST(Schedule, TimesBeforeMidnightFallOnTheirOwnDay) {
    // A selection at 00:10 on Tuesday; the previous one ended at 23:40 on Monday.
    const Window window = WindowOf(at("2024-02-26 23:40"), at("2024-02-27 00:10"), 30);

    const RebuildCandidate monday{"23:55", {false, true, false, false, false, false, false}};
    EXPECT_EQ(RebuildMoment(monday, window), at("2024-02-26 23:55"));
    const RebuildCandidate tuesdayLate{"23:55", {false, false, true, false, false, false, false}};
    EXPECT_FALSE(RebuildMoment(tuesdayLate, window).has_value());
    const RebuildCandidate tuesdayEarly{"00:05", {false, false, true, false, false, false, false}};
    EXPECT_EQ(RebuildMoment(tuesdayEarly, window), at("2024-02-27 00:05"));

    const auto backup = [](const char* day, const char* time) {
        return BackupCandidate{day, {time, "", ""}, false};
    };
    EXPECT_TRUE(BackupDue(backup("00", "23:50"), window));
    EXPECT_TRUE(BackupDue(backup("26", "23:50"), window));   // Monday the 26th
    EXPECT_FALSE(BackupDue(backup("27", "23:50"), window));  // not the 26th's time
    EXPECT_TRUE(BackupDue(backup("27", "00:05"), window));
    EXPECT_FALSE(BackupDue(backup("26", "00:05"), window));
    EXPECT_FALSE(BackupDue(backup("00", "00:11"), window));
    EXPECT_FALSE(BackupDue(backup("00", "23:40"), window));  // the previous one took it
}

TEST(Schedule, DayOfMonthRule) {
    const std::tuple<const char*, const char*, bool> cases[] = {
        {"00", "2024-02-27 10:00", true},  {"27", "2024-02-27 10:00", true},
        {"28", "2024-02-27 10:00", true},  {"31", "2024-02-27 10:00", true},
        {"28", "2024-02-28 10:00", false}, {"30", "2023-02-27 10:00", true},
        {"31", "2024-04-30 10:00", false}, {"30", "2024-04-30 10:00", true},
        {"05", "2024-03-05 10:00", true},  {"5", "2024-03-05 10:00", true},
        {"", "2024-03-05 10:00", false},   {"0", "2024-03-05 10:00", false},
        {"x", "2024-03-05 10:00", false},
    };
    for (const auto& [rule, moment, lets] : cases) {
        EXPECT_EQ(BackupDayOf(rule, CivilOf(at(moment))), lets) << rule << " on " << moment;
    }
}

TEST(Schedule, OverdueCountsOnlyWithATimeSet) {
    const Window window = WindowOf(std::nullopt, at("2024-02-27 10:17"), 30);
    EXPECT_TRUE(BackupDue({"01", {"23:00", "", ""}, true}, window));
    EXPECT_FALSE(BackupDue({"01", {"", " : ", ":"}, true}, window));
    EXPECT_FALSE(BackupDue({"00", {"23:00", "", ""}, false}, window));
}

// The program as it runs, on the fake clock: at each tick the backup pass selects at the
// tick's clock; the rebuilds are selected once the backup pass is over (a third of the
// run); the run (proofs included) ends `runMinutes` after the tick, and the next tick
// comes 30 minutes after that, as the resident program's timer makes it.
struct Program {
    std::optional<Minute> backupEnd;
    std::optional<Minute> rebuildEnd;
    std::optional<Minute> lastRunEnd;
    struct Run {
        Minute tick = 0;
        Window backups;
        Window rebuilds;
        std::optional<Minute> lastRunEndBefore;
    };
    std::vector<Run> runs;

    Minute run(Minute tick, Minute runMinutes) {
        Run r;
        r.tick = tick;
        r.backups = WindowOf(backupEnd, tick, 30);
        backupEnd = tick;
        const Minute rebuildClock = tick + runMinutes / 3;
        r.rebuilds = WindowOf(rebuildEnd, rebuildClock, 30);
        rebuildEnd = rebuildClock;
        r.lastRunEndBefore = lastRunEnd;
        lastRunEnd = tick + runMinutes;
        runs.push_back(r);
        return tick + runMinutes;
    }
    // Ticks from `start` while the next one is before `stop`.
    void runFromTo(Minute start, Minute stop, Minute runMinutes) {
        for (Minute tick = start; tick < stop;) {
            tick = run(tick, runMinutes) + 30;
        }
    }
};

TEST(Schedule, EveryTimeOfADayIsTakenOnceWhateverTheRunsLast) {
    const Minute dayStart = at("2024-02-27 00:00");  // a Tuesday, the 27th
    const std::array<bool, 7> tuesday{false, false, true, false, false, false, false};
    for (const Minute runMinutes : {1, 10, 25, 45}) {
        Program program;
        program.runFromTo(dayStart - 5 * 60 + 7, dayStart + 29 * 60, runMinutes);
        for (int timeOfDay = 0; timeOfDay < 24 * 60; ++timeOfDay) {
            const std::string time = MinuteText(dayStart + timeOfDay).substr(11);
            // Each of the three backup columns, on the 27th alone; the rebuild on Tuesdays.
            for (std::size_t column = 0; column < 3; ++column) {
                BackupCandidate company{"27", {"", "", ""}, false};
                company.times[column] = time;
                int taken = 0;
                for (const Program::Run& r : program.runs) {
                    taken += BackupDue(company, r.backups) ? 1 : 0;
                }
                EXPECT_EQ(taken, 1) << "HORABACKUP0" << column + 1 << " " << time << ", runs of "
                                    << runMinutes << " minutes";
            }
            int taken = 0;
            for (const Program::Run& r : program.runs) {
                const std::optional<Minute> moment = RebuildMoment({time, tuesday}, r.rebuilds);
                if (moment) {
                    ++taken;
                    // The program was at work all along, but for the 30 minutes' wait.
                    EXPECT_LE(LatenessForGrace(*moment, r.tick, r.lastRunEndBefore), 30)
                        << "HORARESTORE " << time << ", runs of " << runMinutes << " minutes";
                }
            }
            EXPECT_EQ(taken, 1) << "HORARESTORE " << time << ", runs of " << runMinutes
                                << " minutes";
        }
    }
}

TEST(Schedule, ARebuildWhoseTimePassedWhileStoppedIsMissedUnlessWithinTheGrace) {
    const RebuildCandidate at3{"03:00", {true, true, true, true, true, true, true}};
    const Minute grace = 60;
    struct Case {
        const char* restart;
        bool missed;
        Minute late;
    };
    const Case cases[] = {
        {"2024-02-27 05:00", true, 120},
        {"2024-02-27 03:40", false, 40},
        {"2024-02-27 04:00", false, 60},
        {"2024-02-27 04:01", true, 61},
    };
    for (const Case& c : cases) {
        // Runs of 10 minutes until the program is stopped at 02:00.
        Program program;
        program.runFromTo(at("2024-02-26 20:03"), at("2024-02-27 02:00"), 10);
        // Started again: its first run at once (the run is a minute long, the rebuild
        // selection at the tick's own minute).
        program.run(at(c.restart), 1);
        int taken = 0;
        for (std::size_t i = 0; i + 1 < program.runs.size(); ++i) {
            taken += RebuildMoment(at3, program.runs[i].rebuilds) ? 1 : 0;
        }
        EXPECT_EQ(taken, 0) << c.restart;  // not before the stop
        const Program::Run& first = program.runs.back();
        const std::optional<Minute> moment = RebuildMoment(at3, first.rebuilds);
        ASSERT_TRUE(moment.has_value()) << c.restart;
        EXPECT_EQ(*moment, at("2024-02-27 03:00"));
        const Minute late = LatenessForGrace(*moment, first.tick, first.lastRunEndBefore);
        EXPECT_EQ(late, c.late) << c.restart;
        EXPECT_EQ(late > grace, c.missed) << c.restart;
    }
}

TEST(Schedule, OnlyTheTimeTheProgramWasNotAtWorkMakesARebuildLate) {
    // The last run ended at 02:45; the run that selects the rebuild of 02:30 starts at 03:15.
    EXPECT_EQ(
        LatenessForGrace(at("2024-02-27 02:30"), at("2024-02-27 03:15"), at("2024-02-27 02:45")),
        30);
    // Its time came during this run's own backup pass.
    EXPECT_EQ(
        LatenessForGrace(at("2024-02-27 03:20"), at("2024-02-27 03:15"), at("2024-02-27 02:45")),
        0);
    // A run end after the run's start (another clock, a file from elsewhere) is not
    // believed; without one, the whole time since the rebuild's moment counts.
    EXPECT_EQ(
        LatenessForGrace(at("2024-02-27 02:30"), at("2024-02-27 03:15"), at("2024-02-27 09:00")),
        45);
    EXPECT_EQ(LatenessForGrace(at("2024-02-27 02:30"), at("2024-02-27 03:15"), std::nullopt), 45);
}

}  // namespace
}  // namespace krv
