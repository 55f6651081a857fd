// The scheduled backup pass when the server refuses its due-company query.
#include <gtest/gtest.h>

#include <filesystem>

#include "Register.h"

namespace krv::test {
namespace {

class PassFailuresTest : public RegisterFixture {};

// A backup time that is no time of day never makes its company due: the pass says which
// and counts a failure, and the other companies go on.
TEST_F(PassFailuresTest, AnUnreadableBackupTimeIsAFailureThatNamesItsCompany) {
    createRegister(true);
    // Backed up today, so only its backup times could make it due; "ab:cd" is no time.
    addCompany({1,
                "001",
                "EMPRESA UNO",
                "2024",
                dir.folder() + "EMP1.GDB",
                {{"REALIZABACKUP", "\"S\""},
                 {"DIAMESBACKUP", "\"00\""},
                 {"FECHAULTBACKUP", "\"TODAY\""},
                 {"HORAULTBACKUP", "\"00:01\""},
                 {"HORABACKUP01", "\"ab:cd\""},
                 {"HORABACKUP02", "\" : \""}}});
    writeSettings(backupFolder);

    EXPECT_NO_THROW(datos().RealizarBackup());

    EXPECT_EQ(activityMessages(),
              (std::vector<std::string>{
                  "[raw] ",
                  " Inicia Backup ",
                  " Advertencia en Backup: hora no valida en HORABACKUP01 de 001 - EMPRESA UNO: "
                  "\"ab:cd\"; no cuenta",
                  " Empresas Pendientes de Backup: 0",
                  "[raw] ",
              }));
    EXPECT_EQ(datos().FailuresSinceRunBegan(), 1);
    EXPECT_FALSE(std::filesystem::exists(backupFolder + "Log Backup KRV 202405.txt"));
}

}  // namespace
}  // namespace krv::test
