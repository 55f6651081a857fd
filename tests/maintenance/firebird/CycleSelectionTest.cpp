// Which companies the cycle takes, with the server's clock pinned: the clock query, the
// candidates and the window's rule (Schedule.h) on what they read, a first selection's
// window being the 30 minutes that end at the clock's minute, and the operator's selection, as the
// cycle sends them.
#include <gtest/gtest.h>

#include <cstdio>

#include "Register.h"
#include "maintenance/pass/MaintenanceSql.h"
#include "maintenance/pass/Schedule.h"

namespace krv::test {
namespace {

// A company to register: its id, also given as its code through std::to_string, its anofis value
// and its schedule columns, each value kept with its surrounding double quotes exactly as written.
struct Candidate {
    int id;
    std::string anofis;
    std::map<std::string, std::string> schedule;
};

// Builds a schedule that turns the rebuild on, sets one weekday flag and the time. For example,
// on("RESTOREMARTES", "09:47") yields REALIZARESTORE "S", RESTOREMARTES "S" and HORARESTORE
// "09:47", each in quotes.
std::map<std::string, std::string> on(const std::string& dayFlag, const std::string& time) {
    return {{"REALIZARESTORE", "\"S\""}, {dayFlag, "\"S\""}, {"HORARESTORE", "\"" + time + "\""}};
}

// The times sit on both edges of each case's window. 2024-02-27 is a Tuesday, so at 10:17 the
// window is 09:48..10:17: companies 2 and 3 fall inside, while 1 at 09:47 and 4 at 10:18 fall just
// outside. Company 6 has the rebuild off, and company 7 has no time.
const Candidate kCandidates[] = {
    {1, "2019", on("RESTOREMARTES", "09:47")},
    {2, "2019", on("RESTOREMARTES", "09:48")},
    {3, "2019", on("RESTOREMARTES", "10:17")},
    {4, "2019", on("RESTOREMARTES", "10:18")},
    {5, "2019", on("RESTORELUNES", "10:00")},
    {6,
     "2019",
     {{"REALIZARESTORE", "\"N\""}, {"RESTOREMARTES", "\"S\""}, {"HORARESTORE", "\"10:00\""}}},
    {7, "2019", {{"REALIZARESTORE", "\"S\""}, {"RESTOREMARTES", "\"S\""}}},
    {8, "2019", on("RESTOREDOMINGO", "10:00")},
    {9, "2019", on("RESTORESABADO", "10:00")},
    {10, "2019", on("RESTOREMARTES", "08:35")},
    {11, "2019", on("RESTOREMARTES", "08:36")},
    {12, "2019", on("RESTOREMARTES", "09:05")},
    {13, "2019", on("RESTOREMARTES", "00:00")},
    {14, "2019", on("RESTOREMARTES", "23:50")},
    {15, "2024", {}},  // current fiscal year, nothing scheduled
    {16, "2019", on("RESTORELUNES", "23:55")},
};

// Gives the server time to pin and says whether the operator chose the run. It also holds the
// exact row the clock query must return and the ids expected after sorting them as numbers.
struct Case {
    std::string serverClock;
    bool manual;
    std::string clock;  // ANNO|MES|DIA|HORA|MINUTO
    std::vector<std::string> selected;
};

// At 09:05 the window is 08:36..09:05, so 10 at 08:35 misses it. At 00:10 the window reaches back
// to 23:41 on Monday.
const Case kCases[] = {
    {"2024-02-27 10:17:30", false, "2024|2|27|10|17", {"2", "3"}},
    {"2024-03-03 10:17:30", false, "2024|3|3|10|17", {"8"}},
    {"2024-02-27 09:05:10", false, "2024|2|27|9|5", {"11", "12"}},
    // Tuesday just after midnight: Monday's 23:55 with Monday's flag, not Tuesday's 23:50.
    {"2024-02-27 00:10:00", false, "2024|2|27|0|10", {"13", "16"}},
    {"2024-02-27 10:17:30",
     true,
     "2024|2|27|10|17",
     {"1", "2", "3", "4", "5", "7", "8", "9", "10", "11", "12", "13", "14", "15", "16"}},
};

// A candidate row: EMPRESAID|CODIGO|NOMBRE|HORARESTORE|RESTOREDOMINGO..RESTORESABADO.
bool dueInWindow(const std::string& row, const Schedule::Window& window) {
    // Splits the row on '|', keeping empty fields, so "a||b" gives "a", "", "b". The last field
    // comes from the text after the final bar.
    std::vector<std::string> f;
    std::size_t start = 0;
    for (std::size_t bar; (bar = row.find('|', start)) != std::string::npos; start = bar + 1) {
        f.push_back(row.substr(start, bar - start));
    }
    f.push_back(row.substr(start));
    // Four leading fields plus seven day flags make 11. The check does not stop the test, but a
    // shorter row makes f.at throw below.
    EXPECT_EQ(f.size(), 11u) << row;
    // Field 3 is HORARESTORE, passed on as text. The weekday flags are filled in next.
    Schedule::RebuildCandidate company{f.at(3), {}};
    // Following the row layout, fields 4..10 run from RESTOREDOMINGO to RESTORESABADO, so day 0 is
    // Sunday. Only an exact "S" counts as set.
    for (std::size_t day = 0; day < 7; ++day) {
        company.weekdays[day] = f.at(4 + day) == "S";
    }
    // The company is due only when RebuildMoment finds a moment for it inside the window.
    return Schedule::RebuildMoment(company, window).has_value();
}

class CycleSelectionTest : public RegisterFixture {};

TEST_F(CycleSelectionTest, ClockQueryAndSelectionsWithTheServerClockPinned) {
    createRegister(true);
    for (const Candidate& c : kCandidates) {
        // Every company gets name "E" and the same database path. Only the schedule and anofis
        // differ.
        addCompany({c.id, std::to_string(c.id), "E", c.anofis, "/x/E.GDB", c.schedule});
    }
    for (const Case& c : kCases) {
        std::vector<std::string> clockRows;
        std::vector<std::string> selected;
        {
            // The clock stays pinned only inside this block. The comparisons further down run
            // after it has been released.
            PinnedServerClock pinned(c.serverClock);
            clockRows = adminRows(MaintenanceSql::kServerClockQuery);
            ASSERT_EQ(clockRows.size(), 1u);
            int y = 0, mo = 0, d = 0, h = 0, mi = 0;
            // The row must parse as exactly five numbers; for example, "2024|2|27|10|17" gives
            // y=2024 and mi=17.
            ASSERT_EQ(std::sscanf(clockRows[0].c_str(), "%d|%d|%d|%d|%d", &y, &mo, &d, &h, &mi), 5);
            if (c.manual) {
                // The operator's selection is given the year read from the server clock, in text
                // form.
                for (const std::string& row :
                     adminRows(MaintenanceSql::OperatorSelection(std::to_string(y)))) {
                    selected.push_back(row.substr(0, row.find('|')));
                }
            } else {
                const Schedule::Window window =
                    Schedule::WindowOf(std::nullopt, Schedule::MinuteOf({y, mo, d, h, mi}), 29);
                std::vector<std::string> keys;
                for (const std::string& row : adminRows(MaintenanceSql::kRebuildCandidates)) {
                    if (dueInWindow(row, window)) {
                        keys.push_back(row.substr(0, row.find('|')));
                    }
                }
                // The selection the cycle then sends names exactly those.
                if (!keys.empty()) {
                    for (const std::string& row :
                         adminRows(MaintenanceSql::WeekdaySelection(keys))) {
                        selected.push_back(row.substr(0, row.find('|')));
                    }
                }
            }
        }
        EXPECT_EQ(clockRows[0], c.clock) << c.serverClock;
        // Sorts as numbers so that "10" comes after "9"; a plain string sort would put "10" before
        // "2".
        std::sort(selected.begin(), selected.end(), [](const std::string& a, const std::string& b) {
            return std::stoi(a) < std::stoi(b);
        });
        EXPECT_EQ(selected, c.selected) << c.serverClock << (c.manual ? " (operator)" : "");
    }
}

}  // namespace
}  // namespace krv::test
