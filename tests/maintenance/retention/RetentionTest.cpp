// Retention's decisions, without the server or the disk: which names are candidates,
// which settings are taken, and which files of a folder survive a prune.
#include "maintenance/retention/Retention.h"

#include <gtest/gtest.h>

#include <map>

#include "support/Settings.h"

namespace krv {
namespace {

// "yyyymmdd-HHmm[-n]" as a stamp.
NameStamp stamp(const std::string& text) {
    // The "X-" name part and ".GBK" ending make a name ReadBackupName accepts, so test stamps come
    // from the same parser as real names. On a count other than one, the expectation fails and a
    // default NameStamp is returned so the caller can go on.
    const std::vector<BackupNameReading> r = ReadBackupName("X-" + text + ".GBK");
    EXPECT_EQ(r.size(), 1u) << text;
    return r.empty() ? NameStamp{} : r.front().stamp;
}

// Every file gets the name part EMP and a size of 100, so all stamps compete inside one name part;
// ReasonsNameTheRules checks that this size reaches the verdict unchanged.
std::vector<RetentionFile> files(const std::vector<std::string>& stamps) {
    std::vector<RetentionFile> list;
    for (const std::string& s : stamps) {
        list.push_back({"EMP-" + s + ".GBK", stamp(s), 100});
    }
    return list;
}

// Turns kept verdicts back into bare stamps by cutting the 4 characters of "EMP-" and the 4 of
// ".GBK": the 21-character EMP-20240503-1430.GBK gives substr(4, 13), that is 20240503-1430. It
// fits only names built by files().
std::set<std::string> kept(const std::vector<RetentionVerdict>& verdicts) {
    std::set<std::string> names;
    for (const RetentionVerdict& v : verdicts) {
        if (v.keep) {
            names.insert(v.name.substr(4, v.name.size() - 8));  // the stamp of "EMP-....GBK"
        }
    }
    return names;
}

TEST(Retention, BackupNamesThatAreCandidates) {
    struct Case {
        const char* name;
        const char* namePart;  // nullptr: not a name the program makes
        const char* stamp;
    };
    // The name part is everything before the last valid stamp, hyphens and dots included, so EMP1
    // and EMP-X are never EMP's. The same-minute counter is read only from 2 up without leading
    // zeros (-2 and -13 pass, -1 and -02 do not). The extension must be upper-case .GBK with
    // nothing after it. February 30, month 13, hour 24 or minute 60 make the name no candidate.
    const Case cases[] = {
        {"EMP-20240503-1430.GBK", "EMP", "2024-05-03 14:30"},
        {"EMP-20240503-1430-2.GBK", "EMP", "2024-05-03 14:30-2"},
        {"EMP-20240503-1430-13.GBK", "EMP", "2024-05-03 14:30-13"},
        // Another company's name part, never EMP's.
        {"EMP1-20240101-1200.GBK", "EMP1", "2024-01-01 12:00"},
        {"EMP-X-20240101-1200.GBK", "EMP-X", "2024-01-01 12:00"},
        {"emp.x-20240101-0000.GBK", "emp.x", "2024-01-01 00:00"},
        {"EMP-20240101-1200-2-20240102-1300.GBK", "EMP-20240101-1200-2", "2024-01-02 13:00"},
        // Not the program's names.
        {"EMP-20240503-1430.gbk", nullptr, nullptr},
        {"EMP-20240503-1430.GBK.part", nullptr, nullptr},
        {"EMP-20240503-1430-1.GBK", nullptr, nullptr},
        {"EMP-20240503-1430-02.GBK", nullptr, nullptr},
        {"EMP-20240503-1430-.GBK", nullptr, nullptr},
        {"EMP-20240503-1430-x.GBK", nullptr, nullptr},
        {"EMP-20240230-1430.GBK", nullptr, nullptr},
        {"EMP-20241301-1430.GBK", nullptr, nullptr},
        {"EMP-20240503-2430.GBK", nullptr, nullptr},
        {"EMP-20240503-1460.GBK", nullptr, nullptr},
        {"EMP-2024053-1430.GBK", nullptr, nullptr},
        {"EMP_20240503_1430.GBK", nullptr, nullptr},
        {"-20240503-1430.GBK", nullptr, nullptr},
        {"20240503-1430.GBK", nullptr, nullptr},
        {"EMP.GBK", nullptr, nullptr},
        {"Log Backup KRV 202405.txt", nullptr, nullptr},
    };
    for (const Case& c : cases) {
        const std::vector<BackupNameReading> r = ReadBackupName(c.name);
        if (c.namePart == nullptr) {
            EXPECT_TRUE(r.empty()) << c.name;
            continue;
        }
        // ASSERT ends the test on a wrong count, since r[0] below would otherwise index an empty
        // vector.
        ASSERT_EQ(r.size(), 1u) << c.name;
        EXPECT_EQ(r[0].namePart, c.namePart) << c.name;
        EXPECT_EQ(r[0].stamp.text(), c.stamp) << c.name;
    }
}

TEST(Retention, CopyNamesThatAreCandidates) {
    // Copies are base + "Copia-" + stamp + ".GDB" and take no same-minute counter. Other words
    // such as Restore or Congelada, an empty base, a lower-case extension or May 32 are refused,
    // while the base keeps its dots, as EMP1.OLD shows.
    const std::pair<const char*, const char*> cases[] = {
        {"EMP1Copia-20240503-1430.GDB", "EMP1"},
        {"EMP1.OLDCopia-20240503-1430.GDB", "EMP1.OLD"},
        {"EMP1Copia-20240503-1430-2.GDB", nullptr},
        {"EMP1Copia-20240503-1430.gdb", nullptr},
        {"EMP1Restore-20240503-1430.GDB", nullptr},
        {"EMP1Congelada-20240503-1430.GDB", nullptr},
        {"Copia-20240503-1430.GDB", nullptr},
        {"EMP1Copia-20240532-1430.GDB", nullptr},
        {"EMP1.GDB", nullptr},
    };
    for (const auto& [name, base] : cases) {
        const std::optional<CopyNameReading> r = ReadCopyName(name);
        if (base == nullptr) {
            EXPECT_FALSE(r) << name;
        } else {
            ASSERT_TRUE(r) << name;
            EXPECT_EQ(r->base, base) << name;
            EXPECT_EQ(r->stamp.text(), "2024-05-03 14:30") << name;
        }
    }
}

TEST(Retention, SettingsFromTheEnvironment) {
    struct Case {
        std::map<std::string, std::string> environment;
        bool on;
        bool refused;
        std::optional<int> last, daily, monthly, copies;
    };
    // An empty value counts as unset and leaves retention off without error, while KRV_KEEP_LAST 0
    // is valid and turns it on; KRV_KEEP_COPIES 0 is refused. A leading space, a unit, an
    // exponent, a sign or a value too large are refused. After any refusal every setting is empty,
    // so a good KRV_KEEP_COPIES beside a bad KRV_KEEP_LAST is dropped too.
    const Case cases[] = {
        {{}, false, false, {}, {}, {}, {}},
        {{{"KRV_KEEP_LAST", ""}}, false, false, {}, {}, {}, {}},
        {{{"KRV_KEEP_LAST", "3"}}, true, false, 3, {}, {}, {}},
        {{{"KRV_KEEP_LAST", "0"}}, true, false, 0, {}, {}, {}},
        {{{"KRV_KEEP_DAILY", "7"}, {"KRV_KEEP_MONTHLY", "12"}}, true, false, {}, 7, 12, {}},
        {{{"KRV_KEEP_COPIES", "2"}}, true, false, {}, {}, {}, 2},
        // Refused: retention is off altogether, whatever else is set.
        {{{"KRV_KEEP_LAST", "abc"}, {"KRV_KEEP_COPIES", "2"}}, false, true, {}, {}, {}, {}},
        {{{"KRV_KEEP_LAST", "-1"}}, false, true, {}, {}, {}, {}},
        {{{"KRV_KEEP_DAILY", " 7"}}, false, true, {}, {}, {}, {}},
        {{{"KRV_KEEP_DAILY", "7d"}}, false, true, {}, {}, {}, {}},
        {{{"KRV_KEEP_MONTHLY", "1e3"}}, false, true, {}, {}, {}, {}},
        {{{"KRV_KEEP_MONTHLY", "99999999999"}}, false, true, {}, {}, {}, {}},
        {{{"KRV_KEEP_COPIES", "0"}}, false, true, {}, {}, {}, {}},
    };
    for (const Case& c : cases) {
        const RetentionSettingsRead read = RetentionSettingsOf(test::SettingsOf(c.environment));
        const std::string label = ::testing::PrintToString(c.environment);
        EXPECT_EQ(read.settings.on(), c.on) << label;
        EXPECT_EQ(!read.error.empty(), c.refused) << label << " " << read.error;
        EXPECT_EQ(read.settings.keepLast, c.last) << label;
        EXPECT_EQ(read.settings.keepDaily, c.daily) << label;
        EXPECT_EQ(read.settings.keepMonthly, c.monthly) << label;
        EXPECT_EQ(read.settings.keepCopies, c.copies) << label;
        if (c.refused) {
            // The error names the refused setting and its value.
            bool named = false;
            for (const auto& [name, value] : c.environment) {
                // rfind from position 0 matches only at the start, so this is a prefix test for
                // "NAME=value: ". Any entry may match, since with two variables set only the bad
                // one is named.
                named = named || read.error.rfind(name + "=" + value + ": ", 0) == 0;
            }
            EXPECT_TRUE(named) << read.error;
        }
    }
}

// A company backed up twice a day (12:45 and 20:00) for most of a year, with a rebuild
// day's second backup in the same minute ("-2"), and a monthly company's leftovers.
const std::vector<std::string> kFolder = {
    "20240503-2000", "20240503-1245-2", "20240503-1245", "20240502-2000",
    "20240502-1245", "20240501-2000",   "20240501-1245", "20240430-2000",
    "20240415-1245", "20240401-1245",   "20240315-1245", "20240301-1245",
    "20240201-1245", "20240101-1245",   "20231201-1245", "20231101-1245",
};

TEST(Retention, BackupsThatSurvive) {
    struct Case {
        const char* what;
        RetentionSettings settings;
        std::optional<std::string> restoredFrom;
        std::set<std::string> survivors;
        std::optional<std::string> lastDone = {};
        // Stamps of the files whose proof succeeded.
        std::set<std::string> proved = {};
    };
    // Each rule keeps the newest file of what it counts. Monthly 3 keeps 0503-2000, 0430-2000 and
    // 0315-1245, the newest of May, April and March. Rules add up: last 2 gives 0503-2000 and
    // 0503-1245-2, daily 3 adds 0502-2000 and 0501-2000, and monthly 2 adds 0430-2000. Daily 30
    // counts days that have a backup, and kFolder has only 12, so the newest of each is kept back
    // to November 2023.
    const Case cases[] = {
        {"the last 3", {3, {}, {}, {}}, {}, {"20240503-2000", "20240503-1245-2", "20240503-1245"}},
        {"one a day for 2 days with backups",
         {{}, 2, {}, {}},
         {},
         {"20240503-2000", "20240502-2000"}},
        {"one a month for 3 months with backups",
         {{}, {}, 3, {}},
         {},
         {"20240503-2000", "20240430-2000", "20240315-1245"}},
        {"the rules together: kept by any",
         {2, 3, 2, {}},
         {},
         {"20240503-2000", "20240503-1245-2", "20240502-2000", "20240501-2000", "20240430-2000"}},
        {"all rules at 0: the newest stays", {0, 0, 0, {}}, {}, {"20240503-2000"}},
        {"more kept than there are", {100, {}, {}, {}}, {}, {kFolder.begin(), kFolder.end()}},
        {"every backup from the one the last rebuild restored",
         {1, {}, {}, {}},
         "20240502-1245",
         {"20240503-2000", "20240503-1245-2", "20240503-1245", "20240502-2000", "20240502-1245"}},
        {"a rebuild of the same minute: both files of the minute",
         {0, {}, {}, {}},
         "20240503-1245",
         {"20240503-2000", "20240503-1245-2", "20240503-1245"}},
        {"the last backup stamped as done: newer files may be of backups that failed",
         {0, {}, {}, {}},
         {},
         {"20240503-2000", "20240502-1245"},
         "20240502-1245"},
        {"months with a rule for days beyond them",
         {{}, 30, 1, {}},
         {},
         {"20240503-2000", "20240502-2000", "20240501-2000", "20240430-2000", "20240415-1245",
          "20240401-1245", "20240315-1245", "20240301-1245", "20240201-1245", "20240101-1245",
          "20231201-1245", "20231101-1245"}},
        // A daytime backup must not push out the last one known to restore before the new
        // one is proved; older proved ones go as the rules say.
        {"the newest proved backup beside the newest, whatever the settings",
         {1, {}, {}, {}},
         {},
         {"20240503-2000", "20240502-1245"},
         {},
         {"20240502-1245", "20240430-2000", "20240101-1245"}},
        {"all rules at 0: the newest and the newest proved",
         {0, 0, 0, {}},
         {},
         {"20240503-2000", "20240415-1245"},
         {},
         {"20240415-1245"}},
        {"the newest proved is the newest: nothing more",
         {1, {}, {}, {}},
         {},
         {"20240503-2000"},
         {},
         {"20240503-2000", "20240502-1245"}},
        {"a proved file of the minute's second backup, not the first",
         {1, {}, {}, {}},
         {},
         {"20240503-2000", "20240503-1245-2"},
         {},
         {"20240503-1245-2", "20240502-2000"}},
    };
    for (const Case& c : cases) {
        std::optional<NameStamp> from;
        // A restored-from stamp keeps every file at or after it beyond keepLast: from 0502-1245,
        // all five files from then on survive.
        if (c.restoredFrom) {
            from = stamp(*c.restoredFrom);
        }
        // Proofs are matched by file name, not by stamp, so each proved stamp becomes the name
        // files() gives it; that is why a proved 0503-1245-2 keeps that file and not 0503-1245.
        // Only the newest proved file is kept beyond the rules.
        std::set<std::string> proved;
        for (const std::string& p : c.proved) {
            proved.insert("EMP-" + p + ".GBK");
        }
        // The third argument holds, in order, the restored-from stamp, the stamps the register
        // marks as done (here one at most) and the names of proved files.
        const std::vector<RetentionVerdict> verdicts = DecideBackups(
            files(kFolder), c.settings,
            {from, c.lastDone ? std::vector{stamp(*c.lastDone)} : std::vector<NameStamp>{},
             proved});
        EXPECT_EQ(kept(verdicts), c.survivors) << c.what;
        // Each input file must get one verdict, each verdict a reason, and each dropped one the
        // no-rule text.
        ASSERT_EQ(verdicts.size(), kFolder.size()) << c.what;
        for (const RetentionVerdict& v : verdicts) {
            EXPECT_FALSE(v.reason.empty()) << c.what << " " << v.name;
            if (!v.keep) {
                EXPECT_EQ(v.reason, RetentionReasonText::kNoRule) << v.name;
            }
        }
    }
}

// The newest by its name's moment, across years and centuries of stamps: no number
// made of the whole stamp may overflow and turn the order.
TEST(Retention, NewestIsTheLatestMomentWhateverTheYear) {
    // The folders cross a year, a century and a same-minute run; the -n counter orders files
    // within a minute, so 20300101-0000-3 is the newest of the last folder.
    const std::vector<std::vector<std::string>> folders = {
        {"20291231-2359", "20300101-0000", "20291231-2359-2"},
        {"20241231-2000", "20250101-1245"},
        {"20991231-2359", "21000101-0001"},
        {"21211231-2359", "21220101-0000"},
        {"20300101-0000", "20300101-0000-2", "20300101-0000-3"},
    };
    for (const std::vector<std::string>& folder : folders) {
        const std::vector<RetentionVerdict> verdicts =
            DecideBackups(files(folder), {0, 0, 0, {}}, {});
        // The newest is the last entry except in the first folder, whose last entry
        // 20291231-2359-2 is older than 20300101-0000. With every rule at 0, only that newest
        // survives.
        EXPECT_EQ(kept(verdicts),
                  std::set<std::string>{folder.back() == "20291231-2359-2" ? "20300101-0000"
                                                                           : folder.back()})
            << folder.front();
    }
}

TEST(Retention, ReasonsNameTheRules) {
    // Verdicts come back newest first, not in input order. With last 2, daily 1 and monthly 1,
    // 0503-1245 is kept by every rule. 0502-1245 is kept only by the last 2 and the restored
    // stamp, because the one day and month kept are 0503's. 0101-0800 survives only as done.
    // Reasons join with "; " in the order newest, last N, day, month, restored.
    const std::vector<RetentionVerdict> v =
        DecideBackups(files({"20240502-1245", "20240503-1245", "20240101-0800"}), {2, 1, 1, {}},
                      {stamp("20240502-1245"), {stamp("20240101-0800")}, {}});
    ASSERT_EQ(v.size(), 3u);
    EXPECT_EQ(v[0].name, "EMP-20240503-1245.GBK") << "newest first";
    EXPECT_EQ(v[0].reason,
              "newest backup; one of the last 2; newest of its day 2024-05-03; newest of its month "
              "2024-05; not older than the backup the last rebuild restored (2024-05-02 12:45)");
    EXPECT_EQ(v[1].reason,
              "one of the last 2; not older than the backup the last rebuild restored (2024-05-02 "
              "12:45)");
    EXPECT_EQ(v[2].reason, "the last backup the register stamps as done (2024-01-01 08:00)");
    // keepLast 0 drops the older file with the no-rule reason; with keepLast 1 and that file
    // proved, it survives only as the newest proved backup.
    const std::vector<RetentionVerdict> w =
        DecideBackups(files({"20240503-1245", "20240101-0800"}), {0, {}, {}, {}}, {});
    EXPECT_FALSE(w[1].keep);
    const std::vector<RetentionVerdict> p =
        DecideBackups(files({"20240503-1245", "20240101-0800"}), {1, {}, {}, {}},
                      {{}, {}, {"EMP-20240101-0800.GBK"}});
    EXPECT_EQ(p[1].reason, "newest proved backup");
    EXPECT_EQ(w[1].reason, "no rule keeps it");
    EXPECT_EQ(w[1].size, 100u);
}

TEST(Retention, TheBackupTheLastRebuildRestored) {
    // The register has the date the rebuild was stamped and the time of its backup.
    struct Case {
        const char* what;
        std::vector<std::string> folder;
        int y, m, d, h, mi;
        const char* from;
    };
    // When no file has the register's date and time, the stamp is the day before at that time,
    // which fits a turn that passed midnight. The day is counted back across a leap February
    // (03-01 gives 02-29) and a year (2024-01-01 gives 2023-12-31). With a matching file, the
    // unsuffixed file of the minute is taken.
    const Case cases[] = {
        {"its own file",
         {"20240503-1430", "20240503-1430-2", "20240503-2000"},
         2024,
         5,
         3,
         14,
         30,
         "2024-05-03 14:30"},
        {"a turn that passed midnight",
         {"20240502-2359", "20240503-1245"},
         2024,
         5,
         3,
         23,
         59,
         "2024-05-02 23:59"},
        {"its file is gone: the day before",
         {"20240503-1245"},
         2024,
         3,
         1,
         23,
         50,
         "2024-02-29 23:50"},
        {"its file is gone on the 1st of January", {}, 2024, 1, 1, 0, 5, "2023-12-31 00:05"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(BackupOfStamp(files(c.folder), c.y, c.m, c.d, c.h, c.mi).text(), c.from)
            << c.what;
    }
}

TEST(Retention, FormerCopiesThatSurvive) {
    auto copies = [](const std::vector<std::string>& stamps) {
        std::vector<RetentionFile> list;
        for (const std::string& s : stamps) {
            list.push_back({"EMPCopia-" + s + ".GDB", stamp(s), 10});
        }
        return list;
    };
    const std::vector<std::string> folder = {"20240101-0300", "20240503-0300", "20240301-0300",
                                             "20240401-0300"};
    struct Case {
        int keep;
        std::set<std::string> journal;
        std::set<std::string> survivors;
    };
    // keep counts the newest copies by stamp, not list order: 2 keeps 0503 and 0401, though 0401
    // is listed last. A name in the journal survives beside them, and keep 0 still leaves the
    // newest.
    const Case cases[] = {
        {1, {}, {"EMPCopia-20240503-0300.GDB"}},
        {2, {}, {"EMPCopia-20240503-0300.GDB", "EMPCopia-20240401-0300.GDB"}},
        {9, {}, {folder.begin(), folder.end()}},
        {1,
         {"EMPCopia-20240101-0300.GDB"},
         {"EMPCopia-20240503-0300.GDB", "EMPCopia-20240101-0300.GDB"}},
        // Asked for none, the newest stays all the same.
        {0, {}, {"EMPCopia-20240503-0300.GDB"}},
    };
    for (const Case& c : cases) {
        std::set<std::string> survivors;
        for (const RetentionVerdict& v : DecideCopies(copies(folder), c.keep, c.journal)) {
            if (v.keep) {
                survivors.insert(v.name);
            }
        }
        std::set<std::string> expected;
        for (const std::string& s : c.survivors) {
            // Expected entries may be whole names or bare stamps; a bare stamp, as in the keep-9
            // case, becomes its copy name.
            expected.insert(s.find("Copia") == std::string::npos ? "EMPCopia-" + s + ".GDB" : s);
        }
        EXPECT_EQ(survivors, expected) << "keep " << c.keep;
    }
}

}  // namespace
}  // namespace krv
