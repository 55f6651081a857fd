// The operator told after a run of the program itself (--run-now) on the real server:
// the notification program gets the run's summary on its standard input after a run
// with a failure, and after a good run only when told to run always; a notification
// that fails is a line in both logs and a failure of the run.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "Register.h"
#include "maintenance/reports/NotifyText.h"
#include "support/RunProgram.h"

namespace krv::test {
namespace {

namespace fs = std::filesystem;

const std::map<std::string, std::string> kNeverBackedUp{
    {"REALIZABACKUP", "\"S\""}, {"DIAMESBACKUP", "\"00\""}, {"HORABACKUP01", "\"12:45\""}};

class NotifyRunTest : public RegisterFixture {
protected:
    // A notification program of the test's (root's, mode 0700) that keeps its input in
    // told.txt and ends with the status; its path.
    std::string notifier(int status) {
        install.write("aviso.sh", "#!/bin/sh\ncat >> \"$HOME/told.txt\"\necho avisado\nexit " +
                                      std::to_string(status) + "\n");
        fs::permissions(install.path() / "aviso.sh", fs::perms::owner_all);
        return install.folder() + "aviso.sh";
    }
    Finished runNow(const std::vector<std::string>& environment) {
        return runProgram(KRV_EXECUTABLE, install, {"--run-now"}, 0, std::chrono::milliseconds(0),
                          environment);
    }
    // The run logs of the backup folder, as one text (the program runs on the real clock).
    std::string runLogs() const {
        std::string text;
        for (const auto& entry : fs::directory_iterator(backupFolder)) {
            if (entry.path().filename().string().rfind("Log Backup KRV ", 0) == 0) {
                std::ifstream in(entry.path(), std::ios::binary);
                std::ostringstream content;
                content << in.rdbuf();
                text += content.str();
            }
        }
        return text;
    }
    void clearStamps() {
        TDatabaseConnection connection(client);
        ConnectTo(connection, adminPath);
        connection.Execute("UPDATE EMPRESAS SET FECHAULTBACKUP = NULL, HORAULTBACKUP = NULL",
                           false);
    }
};

TEST_F(NotifyRunTest, AFailedRunIsToldAGoodOneOnlyWhenAlwaysAndAFailedNoticeFailsTheRun) {
    createRegister(true);
    addCompany({1, "001", "UNO", "2019", createCompanyDatabase("UNO.GDB", 20), kNeverBackedUp});
    writeSettings(backupFolder);
    const std::string command = "KRV_NOTIFY_COMMAND=" + notifier(0);

    Finished f = runNow({command});
    EXPECT_EQ(f.status, 0) << f.out << f.err;
    EXPECT_FALSE(install.exists("told.txt")) << "a good run is not told";

    clearStamps();
    f = runNow({command, "KRV_NOTIFY_ALWAYS=1"});
    EXPECT_EQ(f.status, 0) << f.out << f.err;
    ASSERT_TRUE(install.exists("told.txt"));
    EXPECT_EQ(install.read("told.txt")
                  .rfind("krvbackup: ejecución sin fallas, 1 empresas\n\n"
                         "Sin fallas:\n  001 - UNO\n",
                         0),
              0u)
        << install.read("told.txt");
    fs::remove(install.path() / "told.txt");

    // A notification that fails: both logs say so, and the run failed.
    clearStamps();
    f = runNow({"KRV_NOTIFY_COMMAND=" + notifier(3), "KRV_NOTIFY_ALWAYS=yes"});
    EXPECT_EQ(f.status, 1) << f.out << f.err;
    const std::string failedLine = std::string(NotifyText::kNotifyFailed) + "3";
    EXPECT_NE(f.out.find(failedLine + "\n"), std::string::npos) << f.out;
    const std::string logs = runLogs();
    const std::size_t output = logs.find(" Aviso | avisado\r\n");
    EXPECT_NE(output, std::string::npos) << logs;
    EXPECT_NE(logs.find(failedLine + "\r\n", output), std::string::npos) << logs;
    fs::remove(install.path() / "told.txt");

    // A run with a failure: the failed company with the first line of its failure.
    addCompany({2, "002", "PERDIDA", "2019", dir.folder() + "NOESTA.GDB", kNeverBackedUp});
    clearStamps();
    f = runNow({command});
    EXPECT_EQ(f.status, 1) << f.out << f.err;
    const std::string told = install.read("told.txt");
    EXPECT_EQ(
        told.rfind("krvbackup: fallas en 1 de 2 empresas\n\nCon fallas:\n  002 - PERDIDA: ", 0), 0u)
        << told;
    EXPECT_NE(told.find("NOESTA.GDB"), std::string::npos) << told;
    EXPECT_NE(told.find("\nSin fallas:\n  001 - UNO\n"), std::string::npos) << told;
    EXPECT_NE(told.find("\nLog de la ejecución: " + backupFolder + "Log Backup KRV "),
              std::string::npos)
        << told;
}

}  // namespace
}  // namespace krv::test
