// A pass that starts after the program was asked to end (a signal, the window closed)
// processes no company and leaves the run log alone.
#include <gtest/gtest.h>

#include <filesystem>

#include "Register.h"

namespace krv::test {
namespace {

class StopRequestTest : public RegisterFixture {};

TEST_F(StopRequestTest, NeitherPassTouchesTheRunLogOrACompany) {
    createRegister(true);
    const std::string path = createCompanyDatabase("EMP1.GDB", 5);
    // Due for a backup (never backed up) and taken by the operator's cycle.
    addCompany({1,
                "001",
                "EMPRESA UNO",
                "2019",
                path,
                {{"REALIZABACKUP", "\"S\""},
                 {"DIAMESBACKUP", "\"00\""},
                 {"HORABACKUP01", "\"12:45\""},
                 {"REALIZARESTORE", "\"S\""}}});
    writeSettings(backupFolder);
    values.ManualRun = true;
    values.StopRequested = true;

    const std::string runLog = backupFolder + "Log Backup KRV 202405.txt";
    datos().RealizarBackup();
    EXPECT_FALSE(std::filesystem::exists(runLog)) << "after the backup pass";
    datos().RealizarBackupRestore();
    EXPECT_FALSE(std::filesystem::exists(runLog)) << "after the cycle";

    EXPECT_EQ(activityMessages(),
              (std::vector<std::string>{"[raw] ", " Inicia Backup ",
                                        " Empresas Pendientes de Backup: 1", "[raw] "}));
    EXPECT_EQ(adminRows("SELECT FECHAULTBACKUP, FECHAULTRESTORE FROM EMPRESAS"),
              std::vector<std::string>{"<null>|<null>"});
    EXPECT_EQ(datos().FailuresSinceRunBegan(), 0);
}

}  // namespace
}  // namespace krv::test
