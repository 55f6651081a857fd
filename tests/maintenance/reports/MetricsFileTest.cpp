// The metrics file without a server: its escaping, the run values read back, and the
// off-site copies.
#include <gtest/gtest.h>

#include "maintenance/offsite/OffsiteCheck.h"
#include "maintenance/offsite/OffsiteState.h"
#include "maintenance/reports/MetricsFile.h"
#include "maintenance/reports/RegisterCheck.h"
#include "support/TempDir.h"

namespace krv {
namespace {

// Label values are escaped, and the run's end, duration and failure count are parsed back out of
// the text that MetricsFile produces.
TEST(MetricsFile, LabelsEscapedAndRunValuesReadBack) {
    // Backslash, double quote and newline are escaped, so the nine characters a\b "c" plus a
    // newline and d come out as a\\b \"c\"\nd.
    EXPECT_EQ(PrometheusLabelValue("a\\b \"c\"\nd"), "a\\\\b \\\"c\\\"\\nd");
    // The format's label values are UTF-8: a byte that is not is written as text.
    EXPECT_EQ(PrometheusLabelValue("/x/PE\xD1"
                                   "A/ \xC3\xB1"),
              "/x/PE\\\\xD1A/ \xC3\xB1");
    CheckFacts facts;
    // The expectation below finds this company with empresaid "7" and code "001", its newline
    // escaped, in an overdue sample whose value is 1.
    facts.companies.push_back({"001", "UNO\nDOS", "", "", true, "7"});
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
    // No run values written means none can be read back, and a failure count that is not a number
    // also gives no RunFacts.
    EXPECT_FALSE(RunFactsIn(MetricsFile(facts, std::nullopt)));
    EXPECT_FALSE(RunFactsIn("krvbackup_last_run_failures x\n"));
}

// The off-site copies reach the metrics from the check's facts, for the companies that
// have had a copy run; the others have no sample.
TEST(MetricsFile, OffsiteCopiesOfTheCompaniesThatHadOne) {
    test::TempDir dir;
    const std::string statePath = dir.folder() + kOffsiteStateName;
    OffsiteState state(statePath);
    // Company "1" gets a succeeded record followed by a failed one. Its sample then reports 0 for
    // the last copy, but the timestamp comes from the earlier, succeeded record's moment.
    state.Record({"1", true, "2024-05-03 14:30", "", "/b/UNO-20240503-1430.GBK", "0"});
    state.Record({"1", false, "2024-05-04 12:45", "", "/b/UNO-20240504-1245.GBK", "3"});
    state.Record({"2", true, "2024-05-04 12:45", "", "/b/DOS-20240504-1245.GBK", "0"});
    CheckFacts facts;
    facts.companies = {{"001", "UNO", "", "", false, "1"},
                       {"002", "DOS", "", "", false, "2"},
                       {"003", "TRES", "", "", false, "3"}};
    ReadOffsiteFacts(facts, statePath);
    const std::string text = MetricsFile(facts, std::nullopt);
    // Builds an exact sample line, with the labels in the order empresaid, company, name.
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
    // The search by suffix means no metric of any prefix may carry empresaid "3".
    EXPECT_EQ(text.find("offsite_copy_succeeded{empresaid=\"3\""), std::string::npos) << text;
}

}  // namespace
}  // namespace krv
