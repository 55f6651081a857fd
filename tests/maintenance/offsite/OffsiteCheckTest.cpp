// What the off-site copy's state file tells the monitoring check, without a database
// server, and a state file others could have written.
#include "maintenance/offsite/OffsiteCheck.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "maintenance/offsite/OffsiteState.h"
#include "support/TempDir.h"

namespace krv {
namespace {

using test::TempDir;
namespace fs = std::filesystem;

// Each test gets a fresh temporary folder, so the state file at statePath starts out absent. The
// three companies carry the keys "1", "2" and "3", which the records written below must match.
class OffsiteCheckTest : public ::testing::Test {
protected:
    // The check sees only what ReadOffsiteFacts put into facts, so the state file is read before
    // AddOffsiteCheck runs. The register result is copied, so a shared value such as ok stays
    // unchanged and can be compared against afterwards.
    RegisterCheckResult check(const RegisterCheckResult& register_) {
        RegisterCheckResult result = register_;
        CheckFacts facts;
        facts.companies = companies;
        ReadOffsiteFacts(facts, statePath);
        AddOffsiteCheck(result, facts);
        return result;
    }

    TempDir dir;
    // The folder and the name are joined by plain concatenation, so folder() carries its trailing
    // separator.
    std::string statePath = dir.folder() + kOffsiteStateName;
    // Only DOS has a fourth field, 2024-05-04 03:00, and the expected reports compare its copy of
    // 2024-05-03 14:30 against that moment. TRES never gets a record, so no report line names it.
    std::vector<CompanyBackupState> companies{
        {"001", "UNO", "2024-05-03 14:30", "", false, "1"},
        {"002", "DOS", "2024-05-03 14:30", "2024-05-04 03:00", false, "2"},
        {"003", "TRES", "2024-05-03 14:30", "", false, "3"},
    };
    // This is a passing register result with status 0; the check rewrites its headline only when
    // the off-site facts give it something to say.
    const RegisterCheckResult ok{0, "KRVBACKUP OK - 3 companies with backups, none overdue\n"};
};

TEST_F(OffsiteCheckTest, AFailedOrStaleCopyIsAWarningAndACompanyNeverCopiedSaysNothing) {
    EXPECT_EQ(check(ok).report, ok.report) << "no state file: nothing to say";

    // Record takes the company key first, so "1" is UNO and "2" is DOS; a successful copy is
    // marked by true.
    OffsiteState state(statePath);
    state.Record(
        {"1", true, "2024-05-03 14:30", "", "/b/UNO-20240503-1430.GBK", "estado de salida 0"});
    state.Record(
        {"2", true, "2024-05-03 14:30", "", "/b/DOS-20240503-1430.GBK", "estado de salida 0"});
    // UNO's copy matches its backup and only gets a detail line, while DOS's older copy raises the
    // status from 0 to 1.
    RegisterCheckResult result = check(ok);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.report,
              "KRVBACKUP WARNING - last off-site copy older than the last backup: 002 DOS\n"
              "001 UNO: last off-site copy 2024-05-03 14:30, ok\n"
              "002 DOS: last off-site copy 2024-05-03 14:30 older than the last backup "
              "2024-05-04 03:00\n");

    // A failure keeps the last success, and is what the check reports.
    state.Record(
        {"1", false, "2024-05-04 12:45", "", "/b/UNO-20240504-1245.GBK", "estado de salida 3"});
    // Reading back still gives two records, so the failure replaced the record for key "1" instead
    // of adding a third. lastOkMoment keeps the earlier success.
    const std::vector<OffsiteRecord> records = state.Read();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].lastOkMoment, "2024-05-03 14:30");
    // The register already warns; the check adds its findings after the register's own, joined by
    // "; ", and keeps the " | overdue=1" tail at the end of the headline.
    const RegisterCheckResult overdue{
        1, "KRVBACKUP WARNING - 1 of 3 companies with backups overdue: 003 TRES | overdue=1\n"};
    result = check(overdue);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.report,
              "KRVBACKUP WARNING - 1 of 3 companies with backups overdue: 003 TRES; last off-site "
              "copy failed: 001 UNO; last off-site copy older than the last backup: 002 DOS | "
              "overdue=1\n"
              "001 UNO: last off-site copy failed (backup of 2024-05-04 12:45: exit status 3)\n"
              "002 DOS: last off-site copy 2024-05-03 14:30 older than the last backup "
              "2024-05-04 03:00\n");

    // A CRITICAL result comes back exactly as it went in, even though the state file holds a
    // failure and a stale copy.
    const RegisterCheckResult critical{2, "KRVBACKUP CRITICAL - cannot read\n"};
    EXPECT_EQ(check(critical).report, critical.report);
}

// The state file keeps how a copy ended in the logs' words; the check says it in its own.
TEST_F(OffsiteCheckTest, HowAFailedCopyEndedIsSaidInTheChecksWords) {
    // Each pair maps the text kept in the state file to the words the report uses; the last pair,
    // which matches none of the known forms, passes through unchanged.
    const std::pair<const char*, const char*> cases[] = {
        {"estado de salida 3", "exit status 3"},
        {"señal 9", "signal 9"},
        {"no terminó en 3600 segundos", "did not end within 3600 seconds"},
        {"no se ejecutó, /x: No such file or directory", "not run: /x: No such file or directory"},
        {"something else", "something else"},
    };
    for (const auto& [kept, said] : cases) {
        // Removing the file means each case's report comes only from the one record written just
        // below.
        fs::remove(statePath);
        OffsiteState(statePath).Record(
            {"1", false, "2024-05-04 12:45", "", "/b/UNO-20240504-1245.GBK", kept});
        const std::string report = check(ok).report;
        EXPECT_NE(report.find("001 UNO: last off-site copy failed (backup of 2024-05-04 12:45: " +
                              std::string(said) + ")\n"),
                  std::string::npos)
            << report;
    }
}

TEST_F(OffsiteCheckTest, AStateFileOthersCouldHaveWrittenIsNotBelieved) {
    OffsiteState(statePath).Record({"1", true, "2024-05-03 14:30", "", "/b/x.GBK", "ok"});
    // Once others may write the file, the check does not read it; it warns with status 1, naming
    // the path and the reason. The rfind call at 0 checks that the report starts with that text.
    fs::permissions(statePath, fs::perms::others_write, fs::perm_options::add);
    const RegisterCheckResult result = check(ok);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.report.rfind("KRVBACKUP WARNING - off-site copy state not read: " + statePath +
                                      ": lo pueden escribir el grupo u otros",
                                  0),
              0u)
        << result.report;

    // A link at the name is replaced by the next record, never written through.
    fs::remove(statePath);
    // This target file must keep its content, which shows the record was not written through the
    // link.
    dir.write("elsewhere", "untouched");
    fs::create_symlink(dir.folder() + "elsewhere", statePath);
    OffsiteState(statePath).Record({"1", true, "2024-05-03 14:30", "", "/b/x.GBK", "ok"});
    EXPECT_EQ(dir.read("elsewhere"), "untouched");
    EXPECT_FALSE(fs::is_symlink(statePath));
    // The link's place now holds a regular file holding the single new record.
    EXPECT_EQ(OffsiteState(statePath).Read().size(), 1u);
}

}  // namespace
}  // namespace krv
