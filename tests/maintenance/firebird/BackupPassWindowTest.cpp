// The backup pass's selection, with the server's clock pinned: a first selection's window
// is the last 30 minutes; the next one's begins where it ended, however long after.
#include <gtest/gtest.h>

#include <algorithm>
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

// A backup time between two passes 50 minutes apart (a run of 20 minutes, then the
// 30-minute wait) is taken by the second, once, the program restarted between them.
TEST_F(BackupPassWindowTest, ATimeBetweenTwoPassesIsTakenByTheSecondOnce) {
    createRegister(true);
    addCompany({1, "001", "TRES", "2024", createCompanyDatabase("TRES.GDB", 10),
                daily("03:00", "05/02/2024", "20:00")});
    addCompany({2, "002", "MEDIA", "2024", createCompanyDatabase("MEDIA.GDB", 10),
                daily("03:30", "05/02/2024", "20:00")});
    writeSettings(backupFolder);
    const auto backups = [this] {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(backupFolder)) {
            if (entry.path().extension() == ".GBK") {
                names.push_back(entry.path().filename().string());
            }
        }
        std::sort(names.begin(), names.end());
        return names;
    };

    const struct {
        const char* moment;
        std::vector<std::string> backups;
    } passes[] = {
        {"2024-05-03 02:50:10", {}},
        {"2024-05-03 03:40:05", {"MEDIA-20240503-1430.GBK", "TRES-20240503-1430.GBK"}},
        // Without the end of the last selection, 03:30 would be in this one's window.
        {"2024-05-03 03:55:00", {"MEDIA-20240503-1430.GBK", "TRES-20240503-1430.GBK"}},
    };
    for (const auto& pass : passes) {
        // Each pass by a program started again: the window's start comes from the file.
        restartDatos();
        PinnedServerClock pinned(pass.moment);
        datos().BeginRun();
        datos().RealizarBackup();
        EXPECT_EQ(datos().FailuresSinceRunBegan(), 0) << pass.moment;
        EXPECT_EQ(backups(), pass.backups) << pass.moment;
    }
    const std::vector<std::string> messages = activityMessages();
    EXPECT_EQ(std::count(messages.begin(), messages.end(), " Empresas Pendientes de Backup: 0"), 2)
        << ::testing::PrintToString(messages);
    EXPECT_EQ(std::count(messages.begin(), messages.end(), " Empresas Pendientes de Backup: 2"), 1);
}

// A schedule state file others could have written is not believed: the pass says so (a
// failure of the run), takes the first window, and never rewrites it.
TEST_F(BackupPassWindowTest, ARefusedStateFileIsAFailureAndStaysAsItWas) {
    createRegister(true);
    addCompany(
        {1,
         "001",
         "NUNCA",
         "2024",
         createCompanyDatabase("NUNCA.GDB", 10),
         {{"REALIZABACKUP", "\"S\""}, {"DIAMESBACKUP", "\"00\""}, {"HORABACKUP01", "\"12:45\""}}});
    writeSettings(backupFolder);
    const std::string content = "backup\t2024-05-03 02:50\n";
    install.write("krvbackup-schedule.state", content);
    std::filesystem::permissions(install.path() / "krvbackup-schedule.state",
                                 std::filesystem::perms::group_write,
                                 std::filesystem::perm_options::add);

    datos().BeginRun();
    datos().RealizarBackup();
    datos().EndRun();

    EXPECT_EQ(datos().FailuresSinceRunBegan(), 1);
    const std::vector<std::string> messages = activityMessages();
    EXPECT_TRUE(std::any_of(messages.begin(), messages.end(), [](const std::string& m) {
        return m.rfind(" ATENCION: No se puede creer el archivo de la programacion", 0) == 0;
    })) << ::testing::PrintToString(messages);
    EXPECT_TRUE(std::filesystem::exists(backupFolder + "NUNCA-20240503-1430.GBK"))
        << "the overdue backup is made all the same";
    EXPECT_EQ(install.read("krvbackup-schedule.state"), content);
}

}  // namespace
}  // namespace krv::test
