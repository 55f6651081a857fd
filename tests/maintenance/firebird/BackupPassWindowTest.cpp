// The backup pass's own due-company statement, with the server's clock pinned: the
// window the pass puts into it is the last 30 minutes.
#include <gtest/gtest.h>

#include <filesystem>

#include "Register.h"

namespace krv::test {
namespace {

// Backed up daily at `time`, last at `lastTime` on `lastDate`.
std::map<std::string, std::string> daily(const std::string& time, const std::string& lastDate,
                                         const std::string& lastTime) {
    return {{"REALIZABACKUP", "\"S\""},
            {"DIAMESBACKUP", "\"00\""},
            {"HORABACKUP01", "\"" + time + "\""},
            {"FECHAULTBACKUP", "\"" + lastDate + "\""},
            {"HORAULTBACKUP", "\"" + lastTime + "\""}};
}

class BackupPassWindowTest : public RegisterFixture {};

TEST_F(BackupPassWindowTest, OnlyATimeInTheLastHalfHourMakesADailyCompanyDue) {
    createRegister(true);
    const std::string inWindow = createCompanyDatabase("ENVENTANA.GDB", 10);
    const std::string doneToday = createCompanyDatabase("HECHAHOY.GDB", 10);
    addCompany({1, "001", "EN VENTANA", "2024", inWindow, daily("14:10", "05/02/2024", "20:00")});
    addCompany({2, "002", "HECHA HOY", "2024", doneToday, daily("12:45", "05/03/2024", "12:45")});
    writeSettings(backupFolder);

    {
        // The test's local clock says 14:30:07 on the same day.
        PinnedServerClock pinned("2024-05-03 14:30:30");
        datos().RealizarBackup();
    }

    EXPECT_TRUE(std::filesystem::exists(backupFolder + "ENVENTANA-20240503-1430.GBK"));
    EXPECT_FALSE(std::filesystem::exists(backupFolder + "HECHAHOY-20240503-1430.GBK"));
    EXPECT_EQ(adminRows("SELECT EMPRESAID, FECHAULTBACKUP, HORAULTBACKUP FROM EMPRESAS ORDER BY "
                        "EMPRESAID"),
              (std::vector<std::string>{"1|2024-05-03 00:00:00.0000|14:30",
                                        "2|2024-05-03 00:00:00.0000|12:45"}));
    const std::vector<std::string> messages = activityMessages();
    EXPECT_TRUE(std::find(messages.begin(), messages.end(), " Empresas Pendientes de Backup: 1") !=
                messages.end())
        << ::testing::PrintToString(messages);
    EXPECT_EQ(datos().FailuresSinceRunBegan(), 0);
}

}  // namespace
}  // namespace krv::test
