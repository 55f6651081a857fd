// Telling the operator after a run, without a database server: the notification
// program's rules: run only after a run that failed unless told to run always, the summary
// on its standard input, a program or folder others could have written refused with a
// line in both logs, a program past its time limit stopped.
#include "maintenance/reports/NotifyStep.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>

#include "fakes/RecordingSinks.h"
#include "logs/MaintenanceLog.h"
#include "maintenance/reports/NotifyText.h"
#include "maintenance/reports/RunSummary.h"
#include "support/Settings.h"
#include "support/TempDir.h"

namespace krv {
namespace {

using test::TempDir;
namespace fs = std::filesystem;

// Each test gets a temporary install folder with Backups/ and bin/, an activity recorder, and a
// clock fixed to one local moment. The maintenance log writes to both the recorder and a run log.
class NotifyStepTest : public ::testing::Test {
protected:
    // The log is built from activity and clock, which are declared before it and so already exist
    // at this point.
    NotifyStepTest() : log(activity, clock) {
        fs::create_directories(dir.path() / "Backups");
        fs::create_directories(dir.path() / "bin");
        // bin/ is owner-only, so the folder check passes until a case widens it.
        fs::permissions(dir.path() / "bin", fs::perms::owner_all);
    }

    // An executable script of root's in bin/; its full path.
    std::string script(const std::string& body, fs::perms mode = fs::perms::owner_all) {
        // Every call overwrites the same bin/aviso, so only the last script written is the one
        // run.
        dir.write("bin/aviso", "#!/bin/sh\n" + body + "\n");
        fs::permissions(dir.path() / "bin/aviso", mode);
        return dir.folder() + "bin/aviso";
    }
    std::optional<ProgramEnd> tell(bool failed) {
        return step.tell(failed, "Asunto\n\nCon fallas:\n  002 - DOS: se rompió\n", dir.folder(),
                         dir.folder() + "Backups/");
    }
    std::string runLog() const {
        // The run log's file name is taken from RunLogPath and read back from Backups/.
        return dir.read("Backups/" + fs::path(log.RunLogPath("/")).filename().string());
    }
    bool activityHas(const std::string& text) const {
        for (const std::string& line : activity.lines()) {
            if (line.find(text) != std::string::npos) {
                return true;
            }
        }
        return false;
    }

    TempDir dir;
    test::RecordingActivity activity;
    FixedClock clock = FixedClock::atLocal(2024, 5, 3, 14, 30, 0);
    MaintenanceLog log;
    // The step reads the settings it was made with: a test gives them here.
    EnvironmentSettings settings;
    // The step is declared last, so the log and settings it is built with already exist.
    NotifyStep step{log, settings};
};

TEST_F(NotifyStepTest, RunsAfterAFailedRunWithTheSummaryOnItsInputAndAfterAGoodOneOnlyIfAlways) {
    // The script copies its standard input, then HOME, then ISC_PASSWORD (or "none" when unset)
    // into told.txt, and prints "sent". The setting also carries an argument after the path.
    const std::string command =
        script(
            "cat > \"$HOME/told.txt\"; echo \"$HOME\" >> \"$HOME/told.txt\"; "
            "echo \"${ISC_PASSWORD:-none}\" >> \"$HOME/told.txt\"; echo sent") +
        " fixed";
    // With always set to "no", only a failed run is told. ISC_PASSWORD is set to show it does not
    // reach the program: told.txt must end in "none".
    settings = test::SettingsOf({{"KRV_NOTIFY_COMMAND", command}, {"KRV_NOTIFY_ALWAYS", "no"}});
    ::setenv("ISC_PASSWORD", "secret-leak-check", 1);

    EXPECT_FALSE(tell(false).has_value()) << "a run without a failure tells nothing";
    EXPECT_FALSE(dir.exists("told.txt"));

    const std::optional<ProgramEnd> ended = tell(true);
    ASSERT_TRUE(ended.has_value());
    EXPECT_EQ(ended->end, ProgramEnd::End::Succeeded);
    const std::string home = fs::absolute(dir.path()).string() + "/";
    EXPECT_EQ(dir.read("told.txt"),
              "Asunto\n\nCon fallas:\n  002 - DOS: se rompió\n" + home + "\nnone\n");
    // The program's standard output reaches the run log after the kNotifyOutput prefix.
    EXPECT_NE(runLog().find(std::string(NotifyText::kNotifyOutput) + "sent"), std::string::npos);
    EXPECT_NE(runLog().find(NotifyText::kNotifyDone), std::string::npos);
    EXPECT_FALSE(activityHas("ATENCION")) << "a notification that went well is no news";

    fs::remove(dir.path() / "told.txt");
    // "1" is accepted as a yes for always.
    settings = test::SettingsOf({{"KRV_NOTIFY_COMMAND", command}, {"KRV_NOTIFY_ALWAYS", "1"}});
    ASSERT_TRUE(tell(false).has_value());
    EXPECT_TRUE(dir.exists("told.txt")) << "always: a good run is told too";
    ::unsetenv("ISC_PASSWORD");

    // No program set: nothing, whatever the run.
    const EnvironmentSettings noProgram = test::SettingsOf({{"KRV_NOTIFY_COMMAND", ""}});
    // An empty command runs nothing, even after a failed run.
    NotifyStep none(log, noProgram);
    EXPECT_FALSE(none.tell(true, "x", dir.folder(), dir.folder() + "Backups/").has_value());
}

TEST_F(NotifyStepTest, EachWayOfFailingIsALineInBothLogs) {
    // Each setting is a function so that the script and permissions are prepared inside the loop,
    // after bin/ is reset. The hang case's 300 ms limit is reported as "0 segundos", which the
    // expected line spells out.
    const struct {
        const char* name;
        std::function<std::string()> setting;
        std::chrono::milliseconds limit;
        std::string line;
    } cases[] = {
        {"fails", [&] { return script("exit 3"); }, std::chrono::seconds(30),
         std::string(NotifyText::kNotifyFailed) + "3"},
        {"hangs", [&] { return script("sleep 3600"); }, std::chrono::milliseconds(300),
         std::string(NotifyText::kNotifyOverran) + "0 segundos, se detuvo"},
        {"writable by others",
         [&] {
             // A script that others may write is refused before it runs.
             return script("touch \"$HOME/ran\"", fs::perms::owner_all | fs::perms::others_write);
         },
         std::chrono::seconds(30),
         std::string(NotifyText::kNotifyNotRun) + "lo pueden escribir el grupo u otros"},
        {"in a folder others may write",
         [&] {
             const std::string program = script("touch \"$HOME/ran\"");
             // Only the folder is widened here, and the refusal names it without a trailing slash.
             fs::permissions(dir.path() / "bin", fs::perms::group_write, fs::perm_options::add);
             return program;
         },
         std::chrono::seconds(30),
         std::string(NotifyText::kNotifyNotRun) + dir.folder() +
             "bin: " + "lo pueden escribir el grupo u otros"},
        {"not a full path", [] { return std::string("aviso.sh"); }, std::chrono::seconds(30),
         std::string(NotifyText::kNotifyNotRun) +
             "KRV_NOTIFY_COMMAND: " + ProgramText::kNotFullPath},
    };
    for (const auto& c : cases) {
        // The folder case widens bin/, so it is restored for every case.
        fs::permissions(dir.path() / "bin", fs::perms::owner_all);
        settings = test::SettingsOf({{"KRV_NOTIFY_COMMAND", c.setting()}});
        // The limit is set after SettingsOf, because assigning settings replaces all of its
        // fields.
        settings.notifyTimeout = c.limit;
        const std::optional<ProgramEnd> ended = tell(true);
        ASSERT_TRUE(ended.has_value()) << c.name;
        EXPECT_NE(ended->end, ProgramEnd::End::Succeeded) << c.name;
        EXPECT_TRUE(activityHas(c.line)) << c.name << ": " << c.line;
        EXPECT_NE(runLog().find(c.line), std::string::npos) << c.name;
        // No case may have run the program: "ran" would exist otherwise.
        EXPECT_FALSE(dir.exists("ran")) << c.name;
    }
}

// A time limit or a choice that cannot be read never silences the word about a failed
// run: its default stands in (after failures only; 5 minutes), both logs say so, and the
// line after the summary's subject names the refusal.
TEST_F(NotifyStepTest, ARefusedSettingOfItsOwnTakesItsDefaultAndIsNamedAfterTheSubject) {
    const std::string program = script("cat > \"$HOME/told.txt\"");
    const std::pair<const char*, const char*> refused[] = {
        {"KRV_NOTIFY_TIMEOUT", "5m"},
        {"KRV_NOTIFY_ALWAYS", "on"},
    };
    for (const auto& [variable, value] : refused) {
        SCOPED_TRACE(variable);
        fs::remove(dir.path() / "told.txt");
        settings = test::SettingsOf({{"KRV_NOTIFY_COMMAND", program}, {variable, value}});
        // The refusal starts with the variable, "=", its value and "is not valid".
        EXPECT_EQ(step.refusal().rfind(std::string(variable) + "=" + value + " is not valid", 0),
                  0u)
            << step.refusal();
        EXPECT_EQ(settings.notifyTimeout, std::chrono::minutes(5));
        EXPECT_FALSE(tell(false).has_value()) << "after failures only";
        const std::optional<ProgramEnd> ended = tell(true);
        ASSERT_TRUE(ended.has_value());
        EXPECT_EQ(ended->end, ProgramEnd::End::Succeeded);
        const std::string line =
            std::string(NotifyText::kNotifyDefaults) + variable + "=" + value + " is not valid";
        EXPECT_TRUE(activityHas(line)) << line;
        EXPECT_NE(runLog().find(line), std::string::npos) << line;
        const std::string told = dir.read("told.txt");
        // The program's input starts with the subject line, followed by the defaults line without
        // its first character, before the rest of the summary.
        EXPECT_EQ(told.rfind("Asunto\n" + line.substr(1), 0), 0u) << told;
        EXPECT_NE(told.find("\n\nCon fallas:\n  002 - DOS: se rompió\n"), std::string::npos)
            << told;
    }
}

}  // namespace
}  // namespace krv
