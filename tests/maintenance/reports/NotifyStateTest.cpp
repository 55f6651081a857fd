// The notifications' state file without a database server, and what the check and the
// metrics make of it: a failed notification is a WARNING until one succeeds, the last
// success is kept through failures, and a file others could have written is neither
// believed nor rewritten.
#include "maintenance/reports/NotifyState.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "maintenance/reports/MetricsFile.h"
#include "maintenance/reports/RegisterCheck.h"
#include "support/TempDir.h"

namespace krv {
namespace {

namespace fs = std::filesystem;

class NotifyStateFile : public ::testing::Test {
protected:
    // The check and the metrics file of an installation with no company, from the file.
    RegisterCheckResult checked() const {
        CheckFacts facts;
        facts.notify = ReadNotifyFacts(path);
        return FormatCheck(facts);
    }
    std::string metrics() const {
        CheckFacts facts;
        facts.notify = ReadNotifyFacts(path);
        return MetricsFile(facts, std::nullopt);
    }
    static std::string firstLine(const std::string& text) {
        return text.substr(0, text.find('\n'));
    }

    test::TempDir install;
    std::string path = NotifyStatePathIn(install.path().string());
    NotifyState state{path};
};

TEST_F(NotifyStateFile, AFailureWarnsUntilANotificationSucceeds) {
    EXPECT_EQ(checked().status, 0) << "no notification yet: nothing to say";
    EXPECT_EQ(metrics().find("krvbackup_last_notification_failed"), std::string::npos);

    state.Record({true, "2024-05-03 14:30", "enviado", ""});
    state.Record({false, "2024-05-04 02:10", " ATENCION: fallo\testado 3", ""});
    const std::optional<NotifyRecord> last = state.Read();
    ASSERT_TRUE(last.has_value());
    EXPECT_FALSE(last->succeeded);
    EXPECT_EQ(last->lastOkMoment, "2024-05-03 14:30") << "the last success is kept";
    EXPECT_EQ(last->detail, " ATENCION: fallo\\testado 3") << "a tab never splits a record";
    RegisterCheckResult result = checked();
    EXPECT_EQ(result.status, 1) << result.report;
    EXPECT_EQ(firstLine(result.report).substr(0, result.report.find(" | ")),
              "KRVBACKUP WARNING - last notification of the operator failed (2024-05-04 "
              "02:10; last one that succeeded: 2024-05-03 14:30)")
        << result.report;
    EXPECT_NE(metrics().find("\nkrvbackup_last_notification_failed 1\n"), std::string::npos)
        << metrics();

    state.Record({false, "2024-05-05 02:10", "otra vez", ""});
    EXPECT_EQ(state.Read()->lastOkMoment, "2024-05-03 14:30");

    state.Record({true, "2024-05-06 02:10", "enviado", ""});
    result = checked();
    EXPECT_EQ(result.status, 0) << result.report;
    EXPECT_NE(result.report.find("\nlast notification of the operator 2024-05-06 02:10, ok\n"),
              std::string::npos)
        << result.report;
    EXPECT_NE(metrics().find("\nkrvbackup_last_notification_failed 0\n"), std::string::npos);
}

TEST_F(NotifyStateFile, OneOthersCouldHaveWrittenIsNeitherBelievedNorRewritten) {
    const std::string planted = "# planted\nok\t2024-05-03 14:30\tx\t2024-05-03 14:30\n";
    install.write(kNotifyStateName, planted);
    ::chmod(path.c_str(), 0666);
    std::string refusal;
    EXPECT_FALSE(state.Read(&refusal).has_value());
    EXPECT_FALSE(refusal.empty());
    EXPECT_THROW(state.Record({false, "2024-05-04 02:10", "fallo", ""}), std::exception);
    EXPECT_EQ(install.read(kNotifyStateName), planted);
    const RegisterCheckResult result = checked();
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(
        firstLine(result.report).rfind("KRVBACKUP WARNING - notification state not read: ", 0), 0u)
        << result.report;

    // A link at the name is not followed either.
    fs::remove(path);
    install.write("elsewhere", planted);
    fs::create_symlink(install.path() / "elsewhere", path);
    EXPECT_THROW(state.Record({false, "2024-05-04 02:10", "fallo", ""}), std::exception);
    EXPECT_EQ(install.read("elsewhere"), planted);
}

}  // namespace
}  // namespace krv
