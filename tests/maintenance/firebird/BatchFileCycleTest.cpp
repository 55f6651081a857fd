// The batch file in a backup-restore turn on the real server, when it is not run: a file
// that cannot be run is reported in both logs with why, a missing one in the run log as
// before; either way the restored database is checked and swapped in. The 20-second
// pause goes through the test's clock.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>

#include "Register.h"

namespace krv::test {
namespace {

// True when the lines hold `expected` as consecutive lines.
struct NotRunCase {
    const char* name;
    bool fileThere;  // a script without execute permission; otherwise no file at all
    std::string runLogLine;
    std::string activityLine;  // "" when the activity log has none
};

void PrintTo(const NotRunCase& notRun, std::ostream* out) {
    *out << notRun.name;
}

const NotRunCase kCases[] = {
    {"NotExecutable", true,
     " gfixonline.Bat no se ejecutó, no tiene permiso de ejecución: 001 - EMPRESA UNO",
     " gfixonline.Bat no se ejecutó, no tiene permiso de ejecución: 001 - EMPRESA UNO"},
    {"Missing", false, " No se encontró el archivo gfixonline.Bat", ""},
};

class BatchFileCycleTest : public RegisterFixture,
                           public ::testing::WithParamInterface<NotRunCase> {
protected:
    ~BatchFileCycleTest() override {
        // Whatever a test did, the server runs afterwards.
        StartDatabaseService();
    }
};

TEST_P(BatchFileCycleTest, ABatchFileNotRunIsReportedTrulyAndTheCheckedSwapGoesOn) {
    const NotRunCase& notRun = GetParam();
    createRegister(true);
    const std::string path = createCompanyDatabase("EMP1.GDB", 20);
    addCompany({1, "001", "EMPRESA UNO", "2019", path, kRebuildOn});
    writeSettings(backupFolder);
    values.ManualRun = true;
    if (notRun.fileThere) {
        install.write("gfixonline.Bat", "#!/bin/sh\ntouch batch-ran.txt\n");
        std::filesystem::permissions(
            install.path() / "gfixonline.Bat",
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    }
    const ino_t before = inodeOf(path);

    datos().RealizarBackupRestore();

    EXPECT_FALSE(install.exists("batch-ran.txt"));
    EXPECT_NE(inodeOf(path), before) << "rebuilt: the check after the batch file passed";
    EXPECT_EQ(inodeOf(dir.folder() + "EMP1Copia-20240503-1430.GDB"), before);
    EXPECT_EQ(adminRows("SELECT FECHAULTRESTORE, HORAULTRESTORE FROM EMPRESAS"),
              std::vector<std::string>{"2024-05-03 00:00:00.0000|14:30"});

    const std::vector<std::string> run = runLogMessages(backupFolder);
    EXPECT_TRUE(containsInOrder(run, {" Archivo Backup: " + backupFolder + "EMP1-20240503-1430.GBK",
                                      notRun.runLogLine, " Finaliza BackupRestore "}))
        << ::testing::PrintToString(run);
    std::vector<std::string> expectedActivity{" Restore Finalizado: 001 - EMPRESA UNO"};
    if (!notRun.activityLine.empty()) {
        expectedActivity.push_back(notRun.activityLine);
    }
    expectedActivity.push_back(" Renombra Archivo Restaurado: 001 - EMPRESA UNO");
    const std::vector<std::string> activity = activityMessages();
    EXPECT_TRUE(containsInOrder(activity, expectedActivity)) << ::testing::PrintToString(activity);
}

INSTANTIATE_TEST_SUITE_P(Kinds, BatchFileCycleTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<NotRunCase>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
}  // namespace krv::test
