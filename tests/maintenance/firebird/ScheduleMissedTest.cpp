// The scheduled rebuilds across the program's downtime, on the real server with its clock
// pinned: a rebuild whose time passed while the program was stopped is not started but
// reported as missed (both logs, a failure of the run, the check), until the company is
// rebuilt at a later time, started late within KRV_REBUILD_GRACE with a line that says how
// late.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "Register.h"
#include "maintenance/pass/ScheduleState.h"
#include "maintenance/reports/RegisterCheck.h"

namespace krv::test {
namespace {

class ScheduleMissedTest : public RegisterFixture {
protected:
    ~ScheduleMissedTest() override { StartDatabaseService(); }

    // One scheduled run's rebuilds, by a program started again, at the pinned moment.
    void scheduledRebuilds(const std::string& moment) {
        restartDatos();
        PinnedServerClock pinned(moment);
        datos().BeginRun();
        datos().RealizarBackupRestore();
        datos().EndRun();
    }
    std::string checkReport() { return CheckRegister(datos()).report; }
};

TEST_F(ScheduleMissedTest, ARebuildWhoseTimePassedWhileStoppedIsMissedUntilTheNextOne) {
    createRegister(true);
    const std::string path = createCompanyDatabase("EMP1.GDB", 50);
    std::map<std::string, std::string> schedule = kRebuildOn;
    schedule["HORARESTORE"] = "\"03:00\"";
    for (const char* day : {"RESTORELUNES", "RESTOREMARTES", "RESTOREMIERCOLES", "RESTOREJUEVES",
                            "RESTOREVIERNES", "RESTORESABADO", "RESTOREDOMINGO"}) {
        schedule[day] = "\"S\"";
    }
    addCompany({1, "001", "EMPRESA UNO", "2019", path, schedule});
    writeSettings(backupFolder);
    install.write("gfixonline.Bat", "#!/bin/sh\nexit 0\n");
    std::filesystem::permissions(install.path() / "gfixonline.Bat",
                                 std::filesystem::perms::owner_all);
    const ino_t before = inodeOf(path);

    // The last run before the stop, at 02:00: nothing due.
    scheduledRebuilds("2024-05-03 02:00:10");
    EXPECT_EQ(datos().FailuresSinceRunBegan(), 0);

    // Started again at 05:00: the rebuild of 03:00 is two hours late, more than the grace.
    scheduledRebuilds("2024-05-03 05:00:20");
    const std::string missed =
        " ATENCION: Reconstruccion perdida, no se inicia fuera de su hora: 001 - EMPRESA UNO, "
        "programada 2024-05-03 03:00 (120 minutos antes; KRV_REBUILD_GRACE 60); se reconstruye "
        "en su proxima hora programada";
    EXPECT_EQ(inodeOf(path), before) << "not rebuilt";
    EXPECT_EQ(datos().FailuresSinceRunBegan(), 1);
    EXPECT_TRUE(contains(activityMessages(), missed))
        << ::testing::PrintToString(activityMessages());
    EXPECT_TRUE(contains(runLogMessages(backupFolder), missed))
        << ::testing::PrintToString(runLogMessages(backupFolder));
    ASSERT_EQ(datos().LastRunSummary().companies().size(), 1u);
    EXPECT_TRUE(datos().LastRunSummary().companies()[0].failed);
    EXPECT_NE(datos().LastRunSummary().companies()[0].failure.find("Reconstruccion perdida"),
              std::string::npos);
    const ScheduleRecords records =
        ScheduleState(ScheduleStatePathIn(install.path().string())).Read();
    ASSERT_EQ(records.missed.size(), 1u);
    EXPECT_EQ(records.missed[0].empresaId, "1");
    EXPECT_EQ(Schedule::MinuteText(records.missed[0].scheduled), "2024-05-03 03:00");
    std::string report = checkReport();
    EXPECT_NE(report.find("scheduled rebuild missed: 001 - EMPRESA UNO (scheduled 2024-05-03 "
                          "03:00)"),
              std::string::npos)
        << report;

    // The next day the program runs at 03:40: 40 minutes late, within the grace.
    scheduledRebuilds("2024-05-04 03:40:00");
    EXPECT_EQ(datos().FailuresSinceRunBegan(), 0) << ::testing::PrintToString(activityMessages());
    EXPECT_NE(inodeOf(path), before) << "rebuilt";
    EXPECT_TRUE(containsInOrder(
        activityMessages(),
        {" Reconstruccion programada 2024-05-04 03:00 empieza con 40 minutos de retraso: 001 - "
         "EMPRESA UNO",
         " Inicio Backup-Restore: 001 - EMPRESA UNO"}))
        << ::testing::PrintToString(activityMessages());
    EXPECT_TRUE(ScheduleState(ScheduleStatePathIn(install.path().string())).Read().missed.empty());
    report = checkReport();
    EXPECT_EQ(report.find("missed"), std::string::npos) << report;
}

}  // namespace
}  // namespace krv::test
