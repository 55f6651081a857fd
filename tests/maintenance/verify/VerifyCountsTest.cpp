// The record counts of a backup's proof without a database server: read from the server's
// own verbose output of a backup and of its restore (lines as Firebird 3 writes them),
// their comparison and their line in the state file.
#include "maintenance/verify/VerifyCounts.h"

#include <gtest/gtest.h>

namespace krv {
namespace {

TableCounts countsOf(const std::vector<std::string>& lines) {
    VerboseCounter counter;
    for (const std::string& line : lines) {
        counter.line(line);
    }
    return counter.counts();
}

TEST(VerifyCounts, ABackupsAndItsRestoresOutputGiveTheSameCountsOfEveryUserTable) {
    // As the server wrote them for a database with "A" (2 rows), "b c" (none) and a table
    // of 25000 rows, whose count comes as it grows.
    const TableCounts written = countsOf({
        "gbak:readied database /d/t.fdb for backup",
        "gbak:writing tables",
        "gbak:    writing table A",
        "gbak:    writing table b c",
        "gbak:    writing table BIG",
        "gbak:    writing data for table b c",
        "gbak:0 records written",
        "gbak:    writing data for table A",
        "gbak:2 records written",
        "gbak:    writing data for table BIG",
        "gbak:20000 records written",
        "gbak:25000 records written",
        "gbak:writing index RDB$PRIMARY1",
        "gbak:writing table constraints",
        "gbak:    writing constraint INTEG_1",
    });
    const TableCounts restored = countsOf({
        "gbak:transportable backup -- data in XDR format ",
        "gbak:restoring table A ",
        "gbak:restoring table b c ",
        "gbak:restoring table BIG ",
        "gbak:restoring data for table A ",
        "gbak:   2 records restored ",
        "gbak:restoring data for table BIG ",
        "gbak:   20000 records restored ",
        "gbak:   25000 records restored ",
        "gbak:restoring index RDB$PRIMARY1",
        "gbak:updating ownership of packages, procedures and tables ",
        "gbak:adjusting the ONLINE and FORCED WRITES flags ",
    });
    const TableCounts expected{{"A", 2}, {"BIG", 25000}, {"b c", 0}};
    EXPECT_EQ(written, expected);
    EXPECT_EQ(restored, expected);
    const CountComparison same = CompareCounts(written, restored);
    EXPECT_TRUE(same.same);
    EXPECT_EQ(same.summary, "3 tablas, 25002 registros");
}

// The logs keep the Spanish summary; the command line and the check show it in English.
TEST(VerifyCounts, WhatDiffersIsNamedTableByTable) {
    struct Case {
        const char* name;
        TableCounts written;
        TableCounts restored;
        const char* summary;
        const char* english;
    };
    const Case cases[] = {
        {"fewer rows",
         {{"A", 10}, {"B", 3}},
         {{"A", 9}, {"B", 3}},
         "tabla A: 10 escritos, 9 restaurados",
         "table A: 10 written, 9 restored"},
        {"table not restored",
         {{"A", 10}, {"B", 3}},
         {{"A", 10}},
         "tabla B: 3 escritos, no se restauro",
         "table B: 3 written, not restored"},
        {"table not in the backup",
         {{"A", 10}},
         {{"A", 10}, {"X", 0}},
         "tabla X: no estaba en el backup, 0 restaurados",
         "table X: not in the backup, 0 restored"},
        {"a restore that named nothing",
         {{"A", 1}},
         {},
         "tabla A: 1 escritos, no se restauro",
         "table A: 1 written, not restored"},
        {"two tables, one named with a colon",
         {{"A: B", 1}, {"C", 2}},
         {{"A: B", 0}, {"C", 1}},
         "tabla A: B: 1 escritos, 0 restaurados; tabla C: 2 escritos, 1 restaurados",
         "table A: B: 1 written, 0 restored; table C: 2 written, 1 restored"},
    };
    for (const Case& c : cases) {
        const CountComparison comparison = CompareCounts(c.written, c.restored);
        EXPECT_FALSE(comparison.same) << c.name;
        EXPECT_EQ(comparison.summary, c.summary) << c.name;
        EXPECT_EQ(CountSummaryInEnglish(comparison.summary), c.english) << c.name;
    }
    EXPECT_EQ(CountSummaryInEnglish("3 tablas, 25002 registros"), "3 tables, 25002 records");
    // The server's own words stay as they are.
    for (const char* other :
         {"expected data attribute", "tabla A: rota", "", "2 tablas, x registros"}) {
        EXPECT_EQ(CountSummaryInEnglish(other), other);
    }
}

TEST(VerifyCounts, TheStateFilesLineGivesBackEveryNameAndCount) {
    const TableCounts counts{{"A", 0}, {"a=b;c%d", 7}, {"tab\there", 123456789012}, {"Ñandú", 3}};
    const std::string line = EncodeCounts(counts);
    EXPECT_EQ(line.find_first_of("\t\r\n"), std::string::npos);
    EXPECT_EQ(DecodeCounts(line), counts);
    EXPECT_EQ(DecodeCounts(""), TableCounts{});
    for (const char* bad : {"A", "A=x", "A=1;B", "%4=1", "A=1=2x"}) {
        EXPECT_FALSE(DecodeCounts(bad).has_value()) << bad;
    }
}

}  // namespace
}  // namespace krv
