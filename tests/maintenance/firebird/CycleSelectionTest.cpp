// Which companies the cycle takes, with the server's clock pinned: the clock query and
// the two selections, as the cycle sends them.
#include <gtest/gtest.h>

#include "Register.h"
#include "maintenance/pass/MaintenanceSql.h"

namespace krv::test {
namespace {

struct Candidate {
    int id;
    std::string anofis;
    std::map<std::string, std::string> schedule;
};

std::map<std::string, std::string> on(const std::string& dayFlag, const std::string& time) {
    return {{"REALIZARESTORE", "\"S\""}, {dayFlag, "\"S\""}, {"HORARESTORE", "\"" + time + "\""}};
}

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
};

struct Case {
    std::string serverClock;
    bool manual;
    std::string dia, hora, anno;
    std::vector<std::string> selected;
};

const Case kCases[] = {
    {"2024-02-27 10:17:30", false, "MARTES", "10:17", "2024", {"2", "3"}},
    {"2024-03-03 10:17:30", false, "DOMINGO", "10:17", "2024", {"8"}},
    {"2024-02-27 09:05:10", false, "MARTES", "9:5", "2024", {"11", "12"}},
    {"2024-02-27 00:10:00", false, "MARTES", "0:10", "2024", {"13"}},
    {"2024-02-27 10:17:30",
     true,
     "MARTES",
     "10:17",
     "2024",
     {"1", "2", "3", "4", "5", "7", "8", "9", "10", "11", "12", "13", "14", "15"}},
};

class CycleSelectionTest : public RegisterFixture {};

TEST_F(CycleSelectionTest, ClockQueryAndSelectionsWithTheServerClockPinned) {
    createRegister(true);
    for (const Candidate& c : kCandidates) {
        addCompany({c.id, std::to_string(c.id), "E", c.anofis, "/x/E.GDB", c.schedule});
    }
    for (const Case& c : kCases) {
        std::vector<std::string> clockRows;
        std::vector<std::string> selected;
        {
            PinnedServerClock pinned(c.serverClock);
            clockRows = adminRows(MaintenanceSql::kClockQuery);
            const std::string sql = c.manual ? MaintenanceSql::OperatorSelection(c.anno)
                                             : MaintenanceSql::WeekdaySelection(c.dia, c.hora);
            for (const std::string& row : adminRows(sql)) {
                selected.push_back(row.substr(0, row.find('|')));
            }
        }
        // DIA comes padded (the cycle trims it).
        ASSERT_EQ(clockRows.size(), 1u);
        clockRows[0].erase(std::remove(clockRows[0].begin(), clockRows[0].end(), ' '),
                           clockRows[0].end());
        EXPECT_EQ(clockRows[0], c.dia + "|" + c.hora + "|" + c.anno) << c.serverClock;
        std::sort(selected.begin(), selected.end(), [](const std::string& a, const std::string& b) {
            return std::stoi(a) < std::stoi(b);
        });
        EXPECT_EQ(selected, c.selected) << c.serverClock << (c.manual ? " (operator)" : "");
    }
}

}  // namespace
}  // namespace krv::test
