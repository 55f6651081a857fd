// Which companies the backup pass takes, with the server's clock pinned: the candidates'
// statement (the overdue rule on the server's clock) and the window's rule (Schedule.h)
// on what it reads, a first selection's window being the last 30 minutes.
#include <gtest/gtest.h>

#include <cstdio>

#include "Register.h"
#include "maintenance/pass/MaintenanceSql.h"
#include "maintenance/pass/Schedule.h"

namespace krv::test {
namespace {

// One company's schedule and the selection expected for it: `what` becomes the company's name, so
// a failure names the case, and `schedule` holds the register's column values, quoted as SQL
// literals.
struct DueRow {
    std::string what;
    std::map<std::string, std::string> schedule;
    bool due;
};

// A pinned server time with the companies checked at it; only these rows are compared at that
// time, although every registered company is a candidate.
struct Moment {
    std::string serverClock;
    std::vector<DueRow> rows;
};

// A company backed up daily whose last backup was the day before the moment, so only
// its times decide.
std::map<std::string, std::string> daily(const std::string& lastDate, const std::string& time) {
    // Daily runs and a last backup at 12:45; dates are written month/day/year, as every row here
    // gives them.
    return {{"REALIZABACKUP", "\"S\""},
            {"DIAMESBACKUP", "\"00\""},
            {"FECHAULTBACKUP", "\"" + lastDate + "\""},
            {"HORAULTBACKUP", "\"12:45\""},
            {"HORABACKUP01", "\"" + time + "\""}};
}

// The daily schedule with the day of the month set in place of "00".
std::map<std::string, std::string> monthly(const std::string& day, const std::string& lastDate,
                                           const std::string& time) {
    auto s = daily(lastDate, time);
    s["DIAMESBACKUP"] = "\"" + day + "\"";
    return s;
}

// Company ids come from the order of rows across all moments, starting at 1, so reordering or
// inserting a row shifts every later id but stays consistent with the check loop below.
const Moment kMoments[] = {
    {"2024-02-27 10:17:30",  // a Tuesday in a leap year
     {
         {"never backed up: due at once",
          {{"REALIZABACKUP", "\"S\""}, {"DIAMESBACKUP", "\"01\""}, {"HORABACKUP01", "\"23:00\""}},
          true},
         {"never backed up but no time set", {{"REALIZABACKUP", "\"S\""}}, false},
         {"blank times count as none",
          {{"REALIZABACKUP", "\"S\""}, {"HORABACKUP01", "\" : \""}, {"HORABACKUP02", "\":\""}},
          false},
         {"backups off", {{"REALIZABACKUP", "\"N\""}, {"HORABACKUP01", "\"10:10\""}}, false},
         {"backups null", {{"HORABACKUP01", "\"10:10\""}}, false},
         {"daily, yesterday, time later today", daily("02/26/2024", "23:00"), false},
         {"daily, two days ago: overdue", daily("02/25/2024", "23:00"), true},
         {"window end included", daily("02/26/2024", "10:17"), true},
         {"window start included", daily("02/26/2024", "09:47"), true},
         {"a minute before the window", daily("02/26/2024", "09:46"), false},
         {"a minute after the window", daily("02/26/2024", "10:18"), false},
         {"second time matches",
          [] {
              // The first time, 06:00, lies outside the 09:47 to 10:17 window, so only the second
              // time can select this company.
              auto s = daily("02/26/2024", "06:00");
              s["HORABACKUP02"] = "\"10:00\"";
              return s;
          }(),
          true},
         {"day 27 on the 27th", monthly("27", "02/20/2024", "10:00"), true},
         {"day 28 counts as 27 in February", monthly("28", "02/20/2024", "10:00"), true},
         {"day 31 counts as 27 in February", monthly("31", "02/20/2024", "10:00"), true},
         {"another day", monthly("26", "02/20/2024", "10:00"), false},
         {"monthly, 31 days and a bit: overdue", monthly("05", "01/26/2024", "23:00"), true},
         {"monthly, 31 days less a bit", monthly("05", "01/27/2024", "23:00"), false},
         {"no day set: never due now",
          [] {
              // With no day column left, the company is expected never to be due at this moment,
              // even though its time lies in the window.
              auto s = daily("02/20/2024", "10:00");
              s.erase("DIAMESBACKUP");
              return s;
          }(),
          false},
     }},
    {"2024-02-28 00:10:30",  // the window reaches back to 23:39 on the 27th
     {
         {"a time before midnight follows its own day's rule", monthly("27", "01/31/2024", "23:50"),
          true},
         {"28 counts as 27 on the 27th of February", monthly("28", "01/31/2024", "23:50"), true},
         {"a time after midnight follows the new day's rule", monthly("27", "01/31/2024", "00:05"),
          false},
         {"daily, before midnight, backed up that day at 12:45", daily("02/27/2024", "23:45"),
          true},
     }},
    {"2024-02-28 10:17:30",
     {
         {"day 28 is never due on the 28th of February", monthly("28", "02/20/2024", "10:00"),
          false},
     }},
    {"2023-02-27 10:17:30",  // not a leap year
     {
         {"day 30 counts as 27", monthly("30", "02/20/2023", "10:00"), true},
     }},
    {"2024-04-30 10:17:30",  // a 30-day month
     {
         {"day 31 is never due in April", monthly("31", "04/20/2024", "10:00"), false},
         {"day 30 on the 30th", monthly("30", "04/20/2024", "10:00"), true},
     }},
};

class DueCompaniesTest : public RegisterFixture {};

TEST_F(DueCompaniesTest, RulesWithTheServerClockPinned) {
    createRegister(true);
    // Registers every company of every moment at once, numbered as the check loop expects.
    int id = 0;
    for (const Moment& moment : kMoments) {
        for (const DueRow& row : moment.rows) {
            ++id;
            addCompany({id, std::to_string(id), row.what, "2019",
                        "/x/E" + std::to_string(id) + ".GDB", row.schedule});
        }
    }
    writeSettings(backupFolder);

    int first = 1;
    for (const Moment& moment : kMoments) {
        std::vector<std::string> selected;
        {
            // The pin lasts for this block only: the clock query and the candidates' statement
            // below both run under it.
            PinnedServerClock pinned(moment.serverClock);
            // ANNO|MES|DIA|HORA|MINUTO, as the pass reads them.
            const std::vector<std::string> serverClock =
                adminRows(MaintenanceSql::kServerClockQuery);
            ASSERT_EQ(serverClock.size(), 1u);
            int y = 0, mo = 0, d = 0, h = 0, mi = 0;
            // All five fields must parse, or the minute built from them would be wrong.
            ASSERT_EQ(std::sscanf(serverClock[0].c_str(), "%d|%d|%d|%d|%d", &y, &mo, &d, &h, &mi),
                      5)
                << serverClock[0];
            const Schedule::Minute now = Schedule::MinuteOf({y, mo, d, h, mi});
            // The minute must round-trip to the pinned time without its seconds, e.g. "2024-02-27
            // 10:17".
            EXPECT_EQ(Schedule::MinuteText(now), moment.serverClock.substr(0, 16));
            // With no earlier selection the window is the last 30 minutes with both ends included:
            // at 10:17 it is 09:47 to 10:17, which the "window start" and "window end" rows test.
            const Schedule::Window window = Schedule::WindowOf(std::nullopt, now, 30);
            for (const std::string& row : adminRows(MaintenanceSql::kBackupCandidates)) {
                // EMPRESAID|CODIGO|NOMBRE|DIAMESBACKUP|HORABACKUP01|02|03|VENCIDA, null as "<null>"
                std::vector<std::string> f;
                std::size_t start = 0;
                // Splits on '|'; the text after the last bar is pushed below, giving eight fields
                // for seven bars.
                for (std::size_t bar; (bar = row.find('|', start)) != std::string::npos;
                     start = bar + 1) {
                    f.push_back(row.substr(start, bar - start));
                }
                f.push_back(row.substr(start));
                ASSERT_EQ(f.size(), 8u) << row;
                for (std::string& field : f) {
                    // A null column becomes empty, the same value a blank one would give.
                    if (field == "<null>") {
                        field.clear();
                    }
                }
                // Passes the day, the three times, and the statement's overdue flag ("S" when
                // overdue); the EMPRESAID of a due company is collected.
                if (Schedule::BackupDue({f[3], {f[4], f[5], f[6]}, f[7] == "S"}, window)) {
                    selected.push_back(f[0]);
                }
            }
        }
        // This moment's companies are ids first to first + size − 1; the first moment has 19 rows,
        // so the second moment's rows start at id 20.
        for (std::size_t i = 0; i < moment.rows.size(); ++i) {
            const std::string rowId = std::to_string(first + static_cast<int>(i));
            const bool isSelected =
                std::find(selected.begin(), selected.end(), rowId) != selected.end();
            EXPECT_EQ(isSelected, moment.rows[i].due)
                << moment.serverClock << ": " << moment.rows[i].what;
        }
        // Keeps `first` in step with the numbering used when the companies were registered.
        first += static_cast<int>(moment.rows.size());
    }
}

}  // namespace
}  // namespace krv::test
