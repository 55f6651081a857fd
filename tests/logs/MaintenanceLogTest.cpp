// Activity log and run log.
#include "logs/MaintenanceLog.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <clocale>
#include <cstdlib>

#include "base/KrvError.h"
#include "fakes/RecordingSinks.h"
#include "platform/TrustedFile.h"
#include "support/TempDir.h"

namespace krv {
namespace {

using test::RecordingActivity;
using test::TempDir;

// The clock is fixed at 3 May 2024 14:30:07 local time, so every stamp reads "05/03/24 - 14:30:07"
// and the run log's month is 202405. The log sends its activity lines to the recording sink.
class MaintenanceLogTest : public ::testing::Test {
protected:
    FixedClock clock = FixedClock::atLocal(2024, 5, 3, 14, 30, 7);
    RecordingActivity activity;
    MaintenanceLog log{activity, clock};
    TempDir dir;
};

// AddActivity puts the stamp and one space before the message, and the message's own leading blank
// stays. AddActivityRaw passes a line through unchanged, even one made only of blanks.
TEST_F(MaintenanceLogTest, StampedAndRawActivityLines) {
    log.AddActivity(" Inicia Backup ");
    log.AddActivityRaw(" ");
    log.AddActivityRaw("  ");
    // The C locale's short date is month first with a two-digit year.
    EXPECT_EQ(activity.lines(),
              (std::vector<std::string>{"05/03/24 - 14:30:07 Inicia Backup ", " ", "  "}));
}

TEST_F(MaintenanceLogTest, StampFollowsTheLocaleWhenOneIsInstalled) {
    // The test set-up installs every locale (Debian's locales-all).
    ASSERT_NE(std::setlocale(LC_TIME, "en_US.UTF-8"), nullptr);
    // Under en_US the stamp has a four-digit year and a 12-hour clock with AM/PM.
    const std::string stamp = log.LogStamp();
    // The locale goes back to C before the check, so a failed expectation cannot leave the next
    // tests stamping in en_US.
    std::setlocale(LC_TIME, "C");
    EXPECT_EQ(stamp, "05/03/2024 - 02:30:07 PM");
}

// The name is "Log Backup KRV " followed by the year and month. A second open in the same month
// appends to the file. Every line ends in CR LF, and a blank line is a single space.
TEST_F(MaintenanceLogTest, RunLogNameAppendAcrossPassesAndNewFileNextMonth) {
    const std::string may = dir.folder() + "Log Backup KRV 202405.txt";
    EXPECT_EQ(log.RunLogPath(dir.folder()), may);

    log.OpenRunLog(dir.folder());
    log.WriteRunLogBlank();
    log.WriteRunLog(" Inicio Backup: ===> ");
    log.CloseRunLog();
    log.OpenRunLog(dir.folder());
    log.WriteRunLog(" <=== Fin Backup ");
    log.CloseRunLog();
    const std::string mayContent =
        " \r\n05/03/24 - 14:30:07 Inicio Backup: ===> \r\n"
        "05/03/24 - 14:30:07 <=== Fin Backup \r\n";
    EXPECT_EQ(dir.read("Log Backup KRV 202405.txt"), mayContent);

    // A new month gives a new file name. The earlier month's file keeps exactly what it had.
    clock.setLocal(2024, 6, 1, 0, 0, 1);
    log.OpenRunLog(dir.folder());
    log.WriteRunLogBlank();
    log.CloseRunLog();
    EXPECT_EQ(dir.read("Log Backup KRV 202406.txt"), " \r\n");
    EXPECT_EQ(dir.read("Log Backup KRV 202405.txt"), mayContent) << "May's file is untouched";
}

// ResetRunLog closes the file, and the line already written reaches the disk.
TEST_F(MaintenanceLogTest, LinesReachTheDiskWhenClosedOrReset) {
    log.OpenRunLog(dir.folder());
    log.WriteRunLog(" a");
    log.ResetRunLog();
    EXPECT_FALSE(log.IsRunLogOpen());
    EXPECT_EQ(dir.read("Log Backup KRV 202405.txt"), "05/03/24 - 14:30:07 a\r\n");
}

// Two resets with nothing open write no activity line and create no file.
TEST_F(MaintenanceLogTest, ResetWithoutAnOpenLogDoesNothing) {
    log.ResetRunLog();
    log.ResetRunLog();
    EXPECT_TRUE(activity.lines().empty());
    EXPECT_FALSE(dir.exists("Log Backup KRV 202405.txt"));
}

// Each write needs an open run log; without one it throws IoError.
TEST_F(MaintenanceLogTest, WritingWithoutAnOpenLogRaises) {
    EXPECT_THROW(log.WriteRunLog(" x"), IoError);
    EXPECT_THROW(log.WriteRunLogBlank(), IoError);
}

// A missing folder is not created. The open throws, and the log stays closed.
TEST_F(MaintenanceLogTest, OpenInMissingFolderRaises) {
    EXPECT_THROW(log.OpenRunLog(dir.folder() + "missing/"), IoError);
    EXPECT_FALSE(log.IsRunLogOpen());
}

// While one writer holds the month's file, a second cannot open it. Once the first closes, the
// second can.
TEST_F(MaintenanceLogTest, RunLogHeldByAnotherWriterCannotBeOpened) {
    MaintenanceLog other(activity, clock);
    other.OpenRunLog(dir.folder());
    EXPECT_THROW(log.OpenRunLog(dir.folder()), IoError);
    other.CloseRunLog();
    EXPECT_NO_THROW(log.OpenRunLog(dir.folder()));
}

// BeginPassRunLog writes a blank line, the stamped header and another blank, then returns true
// without adding any activity line.
TEST_F(MaintenanceLogTest, PassOpeningWritesHeaderBetweenBlanks) {
    ASSERT_TRUE(log.BeginPassRunLog(dir.folder(), " Inicio Backup: ===> "));
    log.CloseRunLog();
    EXPECT_EQ(dir.read("Log Backup KRV 202405.txt"),
              " \r\n05/03/24 - 14:30:07 Inicio Backup: ===> \r\n \r\n");
    EXPECT_TRUE(activity.lines().empty());
}

// When the file cannot be created, BeginPassRunLog returns false. It adds two stamped activity
// lines, the first naming the full path of the run log.
TEST_F(MaintenanceLogTest, PassOpeningFailureReport) {
    // A folder that cannot exist: its parent is a file.
    dir.write("plain", "x");
    const std::string folder = dir.folder() + "plain/Backups/";
    EXPECT_FALSE(log.BeginPassRunLog(folder, " Inicio Backup: ===> "));
    EXPECT_EQ(activity.lines(),
              (std::vector<std::string>{
                  "05/03/24 - 14:30:07 No se puede Crear el Archivo " + folder +
                      "Log Backup KRV 202405.txt",
                  "05/03/24 - 14:30:07 Verifique que no se esté realizando otro proceso"}));
}

// A bare LF in a run-log message is written as the two characters backslash and n, and a CR in an
// activity line as backslash and r. The only real line break left is the log's own CR LF.
TEST_F(MaintenanceLogTest, MessageLineBreaksOtherThanCarriageReturnLineFeedAreEscaped) {
    log.OpenRunLog(dir.folder());
    log.WriteRunLog(" Inicio Backup: 001 - A\nforged");
    log.CloseRunLog();
    log.AddActivity(" x\ry");
    EXPECT_EQ(dir.read("Log Backup KRV 202405.txt"),
              "05/03/24 - 14:30:07 Inicio Backup: 001 - A\\nforged\r\n");
    EXPECT_EQ(activity.lines(), (std::vector<std::string>{"05/03/24 - 14:30:07 x\\ry"}));
}

// The backup folder is writable by the server's group: whatever its account plants at the
// run log's name, nothing is created or appended to through it.
TEST_F(MaintenanceLogTest, RunLogNameTakenByALinkOrAFifoIsRefused) {
    TempDir elsewhere;
    const std::string target = elsewhere.folder() + "profile.sh";
    const std::string runLog = dir.folder() + "Log Backup KRV 202405.txt";
    // Both folders are opened to every account, so the firebird account can plant the name there.
    ASSERT_EQ(::chmod(dir.path().c_str(), 0777), 0);
    ASSERT_EQ(::chmod(elsewhere.path().c_str(), 0777), 0);
    struct Case {
        const char* what;
        std::string plant;  // run as the server's account
        const char* why;
    };
    const Case cases[] = {
        {"link to a missing file", "ln -s '" + target + "' '" + runLog + "'", TrustText::kIsLink},
        {"link to an existing file",
         "touch '" + target + "' && ln -s '" + target + "' '" + runLog + "'", TrustText::kIsLink},
        {"fifo", "mkfifo '" + runLog + "'", TrustText::kNotRegular},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ::unlink(runLog.c_str());
        ::unlink(target.c_str());
        const std::size_t before = activity.lines().size();
        // The plant runs under the firebird account through runuser.
        ASSERT_EQ(std::system(("runuser -u firebird -- sh -c \"" + c.plant + "\"").c_str()), 0);

        // Each kind of planted name makes the pass's opening fail.
        EXPECT_FALSE(log.BeginPassRunLog(dir.folder(), " Inicio Backup: ===> "));

        const std::vector<std::string> lines = activity.lines();
        // Only the lines added during this case are checked: the creation failure, then the
        // refusal with its reason.
        EXPECT_EQ(std::vector<std::string>(lines.begin() + static_cast<long>(before), lines.end()),
                  (std::vector<std::string>{
                      "05/03/24 - 14:30:07 No se puede Crear el Archivo " + runLog,
                      "05/03/24 - 14:30:07 Archivo rechazado: " + runLog + ": " + c.why}));
        struct stat info {};
        // If the target exists, it is still empty and not owned by root. So nothing was created or
        // written through the link.
        if (::stat(target.c_str(), &info) == 0) {
            EXPECT_EQ(info.st_size, 0);
            EXPECT_NE(info.st_uid, 0u);
        }
    }
}

}  // namespace
}  // namespace krv
