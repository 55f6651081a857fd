// The pieces of the free-space guard and of the monitoring output that need no server:
// the reserve setting, the local-server rule, the newest backup among a folder's names,
// and the metrics file's escaping, run values and off-site copies.
#include <gtest/gtest.h>

#include "base/KrvError.h"
#include "maintenance/offsite/OffsiteCheck.h"
#include "maintenance/offsite/OffsiteState.h"
#include "maintenance/reports/MetricsFile.h"
#include "maintenance/reports/RegisterCheck.h"
#include "maintenance/space/FreeSpace.h"
#include "support/TempDir.h"

namespace krv {
namespace {

// A reserve is a percentage from 0 to 100 of the volume, or a whole number of bytes with an
// optional unit letter (B, K, M, G, T). BytesOf works out a share against the volume size it is
// given. For example, 10% of 1000 GiB is 100 GiB.
TEST(FreeReserve, ASizeOrAShareOfTheVolume) {
    constexpr std::uint64_t kVolume = 1000ull << 30;  // 1000 GiB
    const struct {
        const char* text;
        std::uint64_t bytes;
    } cases[] = {
        {"10%", 100ull << 30},
        {"0%", 0},
        {"100%", kVolume},
        {"0", 0},
        {"1048576", 1 << 20},
        {"500M", 500ull << 20},
        {"5G", 5ull << 30},
        {"64K", 64 << 10},
        {"64k", 64 << 10},
        {"2T", 2ull << 40},
        {"7B", 7},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FreeReserve::Parse(c.text).BytesOf(kVolume), c.bytes) << c.text;
    }
    // A share is rounded up, never below what it says.
    EXPECT_EQ(FreeReserve::Parse("10%").BytesOf(1001), 101u);
    // These inputs are refused: an empty text, a bare sign, a blank before the unit, a share above
    // 100, a negative value, a two-letter unit, a fraction or a word. Also refused are a number
    // too large for 64 bits and a count of terabytes whose bytes would pass 64 bits.
    for (const char* bad : {"", "%", "10 %", "101%", "-1", "5GB", "5 G", "1.5G", "ten",
                            "99999999999999999999", "9999999999999T"}) {
        EXPECT_THROW(FreeReserve::Parse(bad), KrvError) << bad;
    }
}

// Below 1024 a size is shown in plain bytes. Above that it uses binary units with one decimal, so
// 1536 shows as 1.5 KiB and an exact 12 MiB shows as "12.0 MiB".
TEST(FreeSpace, BytesAsPeopleReadThem) {
    EXPECT_EQ(FormatBytes(0), "0 B");
    EXPECT_EQ(FormatBytes(1023), "1023 B");
    EXPECT_EQ(FormatBytes(1536), "1.5 KiB");
    EXPECT_EQ(FormatBytes(12ull << 20), "12.0 MiB");
    EXPECT_EQ(FormatBytes(5ull << 40), "5.0 TiB");
}

TEST(FreeSpace, TheServerOfThisMachine) {
    for (const char* local : {"", "  ", "localhost", "LocalHost", "127.0.0.1", "::1",
                              "localhost/3050", " 127.0.0.1/3051 "}) {
        EXPECT_TRUE(IsLocalServer(local)) << local;
    }
    for (const char* remote :
         {"db.example.org", "10.0.0.5", "127.0.0.2", "localhost.lan", "servidor/3050"}) {
        EXPECT_FALSE(IsLocalServer(remote)) << remote;
    }
}

// A match is CODE-YYYYMMDD-HHMM.GBK with an optional -N counter. The code must match exactly, so
// EMP1 does not take EMP10's files. Names are ignored if they have a lowercase extension, a date
// of the wrong shape, a counter of 0 or one that is not a number, or anything after .GBK.
TEST(RegisterCheck, NewestBackupAmongTheFolderNames) {
    const std::vector<std::string> names{
        "EMP1-20240503-1430.GBK",     "EMP1-20240503-1430-2.GBK", "EMP1-20240503-1430-10.GBK",
        "EMP1-20240502-2359.GBK",     "EMP10-20250101-0000.GBK",  "EMP1-20260101-0000.gbk",
        "EMP1-2026010-10000.GBK",     "EMP1-20260101-0000-0.GBK", "EMP1-20260101-0000-x.GBK",
        "EMP1-20260101-0000.GBK.tmp", "Log Backup KRV 202405.txt"};
    // With equal stamps the counter decides by its number, so -10 beats -2 and both beat no
    // counter.
    EXPECT_EQ(NewestBackupName(names, "EMP1"), "EMP1-20240503-1430-10.GBK");
    EXPECT_EQ(NewestBackupName(names, "EMP10"), "EMP10-20250101-0000.GBK");
    // A code with no matching file gives an empty name.
    EXPECT_EQ(NewestBackupName(names, "EMP2"), "");
    EXPECT_EQ(NewestBackupName({"A-20240503-1430.GBK", "A-20240503-1431.GBK"}, "A"),
              "A-20240503-1431.GBK");
    // Across years whose stamps as one number times a billion leave 64 bits.
    EXPECT_EQ(NewestBackupName({"A-20300101-0000.GBK", "A-20291231-2359-3.GBK"}, "A"),
              "A-20300101-0000.GBK");
}

TEST(MetricsFile, LabelsEscapedAndRunValuesReadBack) {
    // Backslash, double quote and newline are escaped as the Prometheus text format requires.
    EXPECT_EQ(PrometheusLabelValue("a\\b \"c\"\nd"), "a\\\\b \\\"c\\\"\\nd");
    // The format's label values are UTF-8: a byte that is not is written as text.
    EXPECT_EQ(PrometheusLabelValue("/x/PE\xD1"
                                   "A/ \xC3\xB1"),
              "/x/PE\\\\xD1A/ \xC3\xB1");
    CheckFacts facts;
    // The company is overdue and has empresaid "7". Its labels come in the order empresaid,
    // company, name, and the newline in its name is escaped.
    facts.companies.push_back({"001", "UNO\nDOS", "", "", true, "7"});
    // The run's end time, duration and failure count written into the text are what RunFactsIn
    // reads back.
    const std::string text = MetricsFile(facts, RunFacts{1714746600, 12.5, 3});
    EXPECT_NE(
        text.find("krvbackup_backup_overdue{empresaid=\"7\",company=\"001\",name=\"UNO\\nDOS\"}"
                  " 1\n"),
        std::string::npos)
        << text;
    const std::optional<RunFacts> run = RunFactsIn(text);
    ASSERT_TRUE(run);
    EXPECT_EQ(run->endSeconds, 1714746600);
    EXPECT_DOUBLE_EQ(run->durationSeconds, 12.5);
    EXPECT_EQ(run->failures, 3);
    // Text without run values, or with a failure count that is not a number, gives no run facts.
    EXPECT_FALSE(RunFactsIn(MetricsFile(facts, std::nullopt)));
    EXPECT_FALSE(RunFactsIn("krvbackup_last_run_failures x\n"));
}

// The off-site copies reach the metrics from the check's facts, for the companies that
// have had a copy run; the others have no sample.
TEST(MetricsFile, OffsiteCopiesOfTheCompaniesThatHadOne) {
    test::TempDir dir;
    const std::string statePath = dir.folder() + kOffsiteStateName;
    OffsiteState state(statePath);
    state.Record({"1", true, "2024-05-03 14:30", "", "/b/UNO-20240503-1430.GBK", "0"});
    state.Record({"1", false, "2024-05-04 12:45", "", "/b/UNO-20240504-1245.GBK", "3"});
    state.Record({"2", true, "2024-05-04 12:45", "", "/b/DOS-20240504-1245.GBK", "0"});
    CheckFacts facts;
    facts.companies = {{"001", "UNO", "", "", false, "1"},
                       {"002", "DOS", "", "", false, "2"},
                       {"003", "TRES", "", "", false, "3"}};
    // For company 1 the later, failed copy sets the success sample to 0. The timestamp still comes
    // from the backup of its successful copy on 3 May.
    ReadOffsiteFacts(facts, statePath);
    const std::string text = MetricsFile(facts, std::nullopt);
    const auto sample = [](const char* name, const char* id, const char* code, const char* company,
                           const std::string& value) {
        return std::string(name) + "{empresaid=\"" + id + "\",company=\"" + code + "\",name=\"" +
               company + "\"} " + value + "\n";
    };
    for (const std::string& line :
         {sample("krvbackup_last_offsite_copy_succeeded", "1", "001", "UNO", "0"),
          sample("krvbackup_last_offsite_copy_succeeded", "2", "002", "DOS", "1"),
          sample("krvbackup_last_offsite_copy_backup_timestamp_seconds", "1", "001", "UNO",
                 std::to_string(*UnixSecondsOf("2024-05-03 14:30"))),
          sample("krvbackup_last_offsite_copy_backup_timestamp_seconds", "2", "002", "DOS",
                 std::to_string(*UnixSecondsOf("2024-05-04 12:45")))}) {
        EXPECT_NE(text.find(line), std::string::npos) << line << text;
    }
    // Company 3 has no copy record, so none of its off-site samples appear.
    EXPECT_EQ(text.find("offsite_copy_succeeded{empresaid=\"3\""), std::string::npos) << text;
}

}  // namespace
}  // namespace krv
