// The proof of the backups without a database server: the record counts read from the
// server's own verbose output of a backup and of its restore (lines as Firebird 3 writes
// them), their comparison, their line in the state file, the state file's rules (a
// record for each backup as it is now, never believed from a file others could write),
// the settings with their refusals, the window of hours and the choice of what to prove.
#include <gtest/gtest.h>

#include <map>

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <optional>

#include "maintenance/verify/BackupVerify.h"
#include "maintenance/verify/VerifyCounts.h"
#include "maintenance/verify/VerifyState.h"
#include "support/Settings.h"
#include "support/TempDir.h"

namespace krv {
namespace {

using test::TempDir;
namespace fs = std::filesystem;

// Feeds the lines in order to one VerboseCounter and returns the counts it gathered for each
// table.
TableCounts countsOf(const std::vector<std::string>& lines) {
    VerboseCounter counter;
    for (const std::string& line : lines) {
        counter.line(line);
    }
    return counter.counts();
}

// ---- the server's output ----

TEST(VerboseCounts, ABackupsAndItsRestoresOutputGiveTheSameCountsOfEveryUserTable) {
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
    // Restore lines carry trailing blanks and indented counts. "b c" never gets a data line, yet
    // it is counted 0 because its table line named it. For BIG the later count line replaces the
    // earlier one (25000, not 45000).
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
    // The summary counts the tables and adds up their rows: 2 + 0 + 25000 = 25002.
    EXPECT_EQ(same.summary, "3 tablas, 25002 registros");
}

// Each case has one difference. The summary names that table with its written and restored counts,
// or says the table was not restored or was not in the backup.
TEST(VerboseCounts, WhatDiffersIsNamedTableByTable) {
    struct Case {
        const char* name;
        TableCounts written;
        TableCounts restored;
        const char* summary;
    };
    const Case cases[] = {
        {"fewer rows",
         {{"A", 10}, {"B", 3}},
         {{"A", 9}, {"B", 3}},
         "tabla A: 10 escritos, 9 restaurados"},
        {"table not restored",
         {{"A", 10}, {"B", 3}},
         {{"A", 10}},
         "tabla B: 3 escritos, no se restauro"},
        {"table not in the backup",
         {{"A", 10}},
         {{"A", 10}, {"X", 0}},
         "tabla X: no estaba en el backup, 0 restaurados"},
        {"a restore that named nothing", {{"A", 1}}, {}, "tabla A: 1 escritos, no se restauro"},
    };
    for (const Case& c : cases) {
        const CountComparison comparison = CompareCounts(c.written, c.restored);
        EXPECT_FALSE(comparison.same) << c.name;
        EXPECT_EQ(comparison.summary, c.summary) << c.name;
    }
}

TEST(VerboseCounts, TheStateFilesLineGivesBackEveryNameAndCount) {
    // Names with =, ;, %, a tab or non-ASCII letters, and counts beyond 32 bits, make the round
    // trip.
    const TableCounts counts{{"A", 0}, {"a=b;c%d", 7}, {"tab\there", 123456789012}, {"Ñandú", 3}};
    const std::string line = EncodeCounts(counts);
    // The encoded line has no tab, CR or LF, so it stays one line of the state file.
    EXPECT_EQ(line.find_first_of("\t\r\n"), std::string::npos);
    EXPECT_EQ(DecodeCounts(line), counts);
    EXPECT_EQ(DecodeCounts(""), TableCounts{});
    // A name without a count, a count that is not a number, a bad escape or trailing text after a
    // count each give no counts at all.
    for (const char* bad : {"A", "A=x", "A=1;B", "%4=1", "A=1=2x"}) {
        EXPECT_FALSE(DecodeCounts(bad).has_value()) << bad;
    }
}

// ---- the state file ----

class VerifyStateFile : public ::testing::Test {
protected:
    std::string backup(const std::string& name, const std::string& content) {
        files.write(name, content);
        return files.folder() + name;
    }
    // The record is keyed by the file's path, its current size and its modification time, as read
    // at the moment of the call.
    VerifyRecord countsOf(const std::string& file, const std::string& counts) {
        VerifyRecord r;
        r.backupFile = file;
        const std::uintmax_t size = fs::file_size(file);
        r.bytes = size;
        struct stat info {};
        ::stat(file.c_str(), &info);
        r.fileSeconds = info.st_mtime;
        r.counts = counts;
        return r;
    }
    TempDir install;
    TempDir files;
    // The state file sits in the install folder, apart from the backups it describes.
    VerifyState state{VerifyStatePathIn(install.path().string())};
};

TEST_F(VerifyStateFile, AProofKeepsTheBackupsCountsAndARecordGoesWithItsFile) {
    const std::string one = backup("UNO-20240503-1430.GBK", "backup one");
    const std::string two = backup("DOS-20240503-1430.GBK", "backup two");
    state.Record(countsOf(one, "A=2"));
    state.Record(countsOf(two, "B=5"));
    VerifyRecord proof = countsOf(one, "");
    proof.result = kVerifyOk;
    proof.whenSeconds = 1714750000;
    proof.detail = "1 tablas, 2 registros";
    // The proof record carries no counts of its own.
    state.Record(proof);

    std::optional<VerifyRecord> found = VerifyState::Find(state.Read(), one);
    ASSERT_TRUE(found.has_value());
    // The counts from the earlier record survive the proof written after them.
    EXPECT_EQ(found->counts, "A=2");
    EXPECT_TRUE(found->proved());
    EXPECT_EQ(found->whenSeconds, 1714750000);

    // The same name holding other bytes is another backup: nothing is known of it.
    files.write("UNO-20240503-1430.GBK", "another backup, longer");
    // The file's size has changed, so the stored record no longer matches it.
    EXPECT_FALSE(VerifyState::Find(state.Read(), one).has_value());
    // A record of a file that is gone is dropped at the next rewrite.
    fs::remove(two);
    const std::string three = backup("TRES-20240503-1430.GBK", "three");
    state.Record(countsOf(three, "C=1"));
    const std::vector<VerifyRecord> records = state.Read();
    // Recording three rewrites the file. Two's record goes because its file is gone, and one's
    // because its file no longer matches, which leaves only three.
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].backupFile, three);
}

TEST_F(VerifyStateFile, OneOthersCouldHaveWrittenIsNotBelievedAndALinkIsNeverWrittenThrough) {
    const std::string one = backup("UNO-20240503-1430.GBK", "backup one");
    VerifyRecord failed = countsOf(one, "A=2");
    failed.result = kVerifyFailed;
    failed.detail = "line one\nline two";
    state.Record(failed);
    EXPECT_TRUE(VerifyState::Find(state.Read(), one)->failed());
    // The newline in the detail is stored as the text backslash n.
    EXPECT_EQ(VerifyState::Find(state.Read(), one)->detail, "line one\\nline two");

    fs::permissions(state.path(), fs::perms::others_write, fs::perm_options::add);
    std::string refusal;
    // Once other accounts can write the state file, Read returns no records and sets a refusal
    // text.
    EXPECT_TRUE(state.Read(&refusal).empty());
    EXPECT_NE(refusal, "");

    fs::remove(state.path());
    const std::string target = files.folder() + "target";
    files.write("target", "not ours");
    fs::create_symlink(target, state.path());
    // The state path is now a link to the target. Record leaves the target untouched and puts a
    // regular file in place of the link.
    state.Record(countsOf(one, "A=2"));
    EXPECT_EQ(files.read("target"), "not ours");
    EXPECT_FALSE(fs::is_symlink(state.path()));
    EXPECT_EQ(VerifyState::Find(state.Read(), one)->counts, "A=2");
}

// ---- the settings, the window and the choice ----

// The proofs' settings as the data module takes them: the values, and the refusal of the
// first one that was refused.
VerifySettingsRead ReadVerify(const std::map<std::string, std::string>& variables) {
    // Builds the settings from these variables alone. refusalOf gives the first refusal among the
    // four verify settings, or empty when there is none.
    const EnvironmentSettings settings = test::SettingsOf(variables);
    return {settings.verify, settings.refusalOf({Setting::kVerifyBudget, Setting::kVerifyHours,
                                                 Setting::kVerifyFolder, Setting::kVerifyFull})};
}

TEST(VerifySettingsEnvironment, DefaultsGoodValuesAndRefusalsThatNameTheSetting) {
    VerifySettingsRead read = ReadVerify({});
    EXPECT_EQ(read.error, "");
    // The defaults are a 20-minute budget, a window from 22:00 to 06:00 counted in minutes from
    // midnight, no full validation, and a scratch folder named Verificacion under the backup
    // folder.
    EXPECT_EQ(read.settings.budget, std::chrono::minutes(20));
    EXPECT_EQ(read.settings.windowStart, 22 * 60);
    EXPECT_EQ(read.settings.windowEnd, 6 * 60);
    EXPECT_FALSE(read.settings.fullValidation);
    EXPECT_EQ(read.settings.ScratchFolder("/srv/b/"), "/srv/b/Verificacion/");

    // The hours may omit minutes ("05"), so "1:30-05" gives 90 and 300. A budget of 0 is accepted,
    // the folder gains a final "/", and "si" turns full validation on.
    read = ReadVerify({{"KRV_VERIFY_BUDGET", "0"},
                       {"KRV_VERIFY_HOURS", "1:30-05"},
                       {"KRV_VERIFY_FOLDER", "/srv/scratch"},
                       {"KRV_VERIFY_FULL", "si"}});
    EXPECT_EQ(read.error, "");
    EXPECT_EQ(read.settings.budget, std::chrono::minutes(0));
    EXPECT_EQ(read.settings.windowStart, 90);
    EXPECT_EQ(read.settings.windowEnd, 300);
    EXPECT_EQ(read.settings.ScratchFolder("/srv/b/"), "/srv/scratch/");
    EXPECT_TRUE(read.settings.fullValidation);
#ifdef _WIN32
    // A drive's folder, as a Windows operator names it.
    read = ReadVerify({{"KRV_VERIFY_FOLDER", "D:\\Verificacion"}});
    EXPECT_EQ(read.error, "");
    EXPECT_EQ(read.settings.ScratchFolder("C:\\b\\"), "D:\\Verificacion/");
#endif

    // Refused are a word, a negative budget, a budget over 1440 (a day's minutes), a single time,
    // hour 25, minute 60, a relative folder, a drive-relative folder and an unknown yes-or-no
    // word. Each error begins with "VARIABLE=value: ".
    const std::pair<const char*, const char*> refused[] = {
        {"KRV_VERIFY_BUDGET", "veinte"},  {"KRV_VERIFY_BUDGET", "-5"},
        {"KRV_VERIFY_BUDGET", "1441"},    {"KRV_VERIFY_HOURS", "22:00"},
        {"KRV_VERIFY_HOURS", "25-06"},    {"KRV_VERIFY_HOURS", "22:60-06:00"},
        {"KRV_VERIFY_FOLDER", "scratch"}, {"KRV_VERIFY_FOLDER", "C:scratch"},
        {"KRV_VERIFY_FULL", "quizas"},
    };
    for (const auto& [variable, value] : refused) {
        read = ReadVerify({{variable, value}});
        EXPECT_EQ(read.error.rfind(std::string(variable) + "=" + value + ": ", 0), 0u)
            << variable << "=" << value << ": " << read.error;
    }
}

// The window includes its start and excludes its end, and it wraps past midnight when the start is
// later than the end. Both 0-0 and 0-1440 cover the whole day.
TEST(VerifyWindow, TheNightWindowAndAWholeDay) {
    struct Case {
        int start;
        int end;
        int hour;
        int minute;
        bool inside;
    };
    const Case cases[] = {
        {22 * 60, 6 * 60, 22, 0, true},   {22 * 60, 6 * 60, 23, 59, true},
        {22 * 60, 6 * 60, 0, 0, true},    {22 * 60, 6 * 60, 5, 59, true},
        {22 * 60, 6 * 60, 6, 0, false},   {22 * 60, 6 * 60, 12, 0, false},
        {22 * 60, 6 * 60, 21, 59, false}, {1 * 60, 5 * 60, 3, 0, true},
        {1 * 60, 5 * 60, 23, 0, false},   {0, 0, 12, 0, true},
        {0, 24 * 60, 12, 0, true},
    };
    for (const Case& c : cases) {
        VerifySettings settings;
        settings.windowStart = c.start;
        settings.windowEnd = c.end;
        LocalDateTime at;
        at.hour = c.hour;
        at.minute = c.minute;
        EXPECT_EQ(settings.InWindow(at), c.inside)
            << c.start << "-" << c.end << " at " << c.hour << ":" << c.minute;
    }
}

TEST(VerifyChoice, NeverProvedFirstThenTheOldestProofAndAtMostOnceADay) {
    constexpr std::int64_t kNow = 1'714'780'000;
    constexpr std::int64_t kDay = 24 * 60 * 60;
    const auto candidate = [](const char* company, bool newestProved,
                              std::optional<std::int64_t> lastProof,
                              std::optional<std::int64_t> lastVerify) {
        VerifyCandidate c;
        c.company = company;
        c.backupFile = std::string("/b/") + company + ".GBK";
        c.newestProved = newestProved;
        c.lastProofSeconds = lastProof;
        c.lastVerifySeconds = lastVerify;
        return c;
    };
    // Left out are "newest already proved" and "tried an hour ago", which was tried within a day.
    // "failed yesterday" was tried 86460 seconds ago, just over a day, so it stays. Entries with
    // no proof come first, then the rest by oldest proof, so seven days ago comes before two.
    const std::vector<VerifyCandidate> chosen = ChooseForVerify(
        {
            candidate("proved a week ago", false, kNow - 7 * kDay, kNow - 7 * kDay),
            candidate("newest already proved", true, kNow - 2 * kDay, kNow - 2 * kDay),
            candidate("proved two days ago", false, kNow - 2 * kDay, kNow - 2 * kDay),
            candidate("never proved", false, std::nullopt, std::nullopt),
            candidate("tried an hour ago", false, kNow - 3 * kDay, kNow - 3600),
            candidate("failed yesterday", false, std::nullopt, kNow - kDay - 60),
        },
        kNow);
    std::vector<std::string> order;
    for (const VerifyCandidate& c : chosen) {
        order.push_back(c.company);
    }
    EXPECT_EQ(order, (std::vector<std::string>{"never proved", "failed yesterday",
                                               "proved a week ago", "proved two days ago"}));
    // A company without a backup file has nothing to prove.
    VerifyCandidate none = candidate("no backup", false, std::nullopt, std::nullopt);
    // With no backup file there is nothing to prove, so the candidate is never chosen.
    none.backupFile.clear();
    EXPECT_TRUE(ChooseForVerify({none}, kNow).empty());
}

}  // namespace
}  // namespace krv
