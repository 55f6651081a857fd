// Paths of the backup-restore cycle on the real server and the real database service:
// a scheduled cycle with the server's clock pinned, a backup or a restore that fails
// inside a turn, and a turn that runs past midnight. The 20-second pause goes through
// the test's clock.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>

#include "Register.h"
#include "Volume.h"

namespace krv::test {
namespace {

// True when the lines hold `expected` as consecutive lines.
// The lines that mention the text anywhere.
std::vector<std::string> mentioning(const std::vector<std::string>& lines,
                                    const std::string& text) {
    std::vector<std::string> found;
    std::copy_if(lines.begin(), lines.end(), std::back_inserter(found),
                 [&text](const std::string& line) { return line.find(text) != std::string::npos; });
    return found;
}

// Rebuilt on Tuesdays at the time given.
std::map<std::string, std::string> tuesdaysAt(const std::string& time) {
    return {{"REALIZABACKUP", "\"N\""},
            {"REALIZARESTORE", "\"S\""},
            {"RESTOREMARTES", "\"S\""},
            {"HORARESTORE", "\"" + time + "\""}};
}

class CyclePathsTest : public RegisterFixture {
protected:
    CyclePathsTest() {
        // A batch file that does nothing: what becomes of the batch file is not looked
        // at here.
        install.write("gfixonline.Bat", "#!/bin/sh\nexit 0\n");
        std::filesystem::permissions(install.path() / "gfixonline.Bat",
                                     std::filesystem::perms::owner_all);
    }
    ~CyclePathsTest() override {
        // Whatever a test did, the server runs afterwards.
        StartDatabaseService();
    }

    // Three companies rebuilt on Tuesdays: at 09:48, the first minute of the window of a
    // cycle at 10:17, and at 09:47 and 10:18, just outside it.
    void threeTuesdayCompanies() {
        createRegister(true);
        addCompany({1, "001", "EN VENTANA", "2019", createCompanyDatabase("EMP1.GDB", 50),
                    tuesdaysAt("09:48")});
        addCompany(
            {2, "002", "ANTES", "2019", createCompanyDatabase("EMP2.GDB", 5), tuesdaysAt("09:47")});
        addCompany({3, "003", "DESPUES", "2019", createCompanyDatabase("EMP3.GDB", 5),
                    tuesdaysAt("10:18")});
        writeSettings(backupFolder);
    }

    // One company for the operator's run; its database path.
    std::string oneCompany(const std::string& folder) {
        createRegister(true);
        const std::string path = folder + "EMP1.GDB";
        CreateDatabase(client, path, {"CREATE TABLE T (N INTEGER)", "INSERT INTO T VALUES (1)"});
        addCompany({1, "001", "EMPRESA UNO", "2019", path, kRebuildOn});
        writeSettings(backupFolder);
        values.ManualRun = true;
        return path;
    }

    std::vector<std::string> stamps() {
        return adminRows(
            "SELECT EMPRESAID, FECHAULTRESTORE, HORAULTRESTORE FROM EMPRESAS ORDER BY EMPRESAID");
    }
    bool anyFileNamed(const std::string& folder, const std::string& part) {
        for (const auto& entry : std::filesystem::directory_iterator(folder)) {
            if (entry.path().filename().string().find(part) != std::string::npos) {
                return true;
            }
        }
        return false;
    }
    std::string runLogFile() const { return backupFolder + "Log Backup KRV 202405.txt"; }
};

TEST_F(CyclePathsTest, AScheduledCycleRebuildsOnlyTheCompanyWhoseTimeIsInItsWindow) {
    threeTuesdayCompanies();
    const ino_t emp1 = inodeOf(dir.folder() + "EMP1.GDB");
    const ino_t emp2 = inodeOf(dir.folder() + "EMP2.GDB");
    const ino_t emp3 = inodeOf(dir.folder() + "EMP3.GDB");
    {
        PinnedServerClock pinned("2024-02-27 10:17:20");  // a Tuesday
        datos().RealizarBackupRestore();
    }

    EXPECT_NE(inodeOf(dir.folder() + "EMP1.GDB"), emp1) << "rebuilt";
    EXPECT_EQ(inodeOf(dir.folder() + "EMP1Copia-20240503-1430.GDB"), emp1);
    EXPECT_EQ(inodeOf(dir.folder() + "EMP2.GDB"), emp2);
    EXPECT_EQ(inodeOf(dir.folder() + "EMP3.GDB"), emp3);
    EXPECT_FALSE(anyFileNamed(dir.folder(), "EMP2Copia"));
    EXPECT_FALSE(anyFileNamed(dir.folder(), "EMP3Copia"));
    EXPECT_EQ(stamps(), (std::vector<std::string>{"1|2024-05-03 00:00:00.0000|14:30",
                                                  "2|<null>|<null>", "3|<null>|<null>"}));

    const std::vector<std::string> messages = activityMessages();
    const std::vector<std::string> run = runLogMessages(backupFolder);
    EXPECT_TRUE(contains(messages, " Inicio Backup-Restore: 001 - EN VENTANA"));
    EXPECT_TRUE(contains(run, " Inicio BackupRestore: 001 - EN VENTANA"));
    EXPECT_TRUE(contains(run, " Finaliza BackupRestore "));
    for (const char* other : {"002 - ", "003 - "}) {
        EXPECT_EQ(mentioning(messages, other), std::vector<std::string>{}) << other;
        EXPECT_EQ(mentioning(run, other), std::vector<std::string>{}) << other;
    }
}

TEST_F(CyclePathsTest, AScheduledCycleThatSelectsNobodyWritesNothing) {
    threeTuesdayCompanies();
    const ino_t emp1 = inodeOf(dir.folder() + "EMP1.GDB");
    {
        PinnedServerClock pinned("2024-02-26 10:17:20");  // a Monday, same time
        datos().RealizarBackupRestore();
    }
    EXPECT_EQ(activityMessages(), std::vector<std::string>{});
    EXPECT_FALSE(std::filesystem::exists(runLogFile()));
    EXPECT_EQ(inodeOf(dir.folder() + "EMP1.GDB"), emp1);
    EXPECT_EQ(stamps(),
              (std::vector<std::string>{"1|<null>|<null>", "2|<null>|<null>", "3|<null>|<null>"}));
}

TEST_F(CyclePathsTest, ABackupThatFailsIsReportedAndNeitherRestoredNorStamped) {
    const std::string path = oneCompany(dir.folder());
    // The backup folder exists and is closed to the server: the backup file cannot be
    // written.
    std::filesystem::create_directory(backupFolder);
    ::chmod(backupFolder.c_str(), 0755);
    const ino_t before = inodeOf(path);

    datos().RealizarBackupRestore();

    EXPECT_EQ(inodeOf(path), before);
    EXPECT_FALSE(anyFileNamed(dir.folder(), "Restore-"));
    EXPECT_FALSE(anyFileNamed(dir.folder(), "Copia-"));
    EXPECT_EQ(stamps(), std::vector<std::string>{"1|<null>|<null>"});

    // The server's message in both logs, on one line, its lines joined by "; ". gbak's
    // closing line comes with it or not, depending on when the server reports the failure.
    const std::string backupFile = backupFolder + "EMP1-20240503-1430.GBK";
    const std::string closing = "Exiting before completion due to errors";
    const std::string warning = " Advertencia en Backup: ";
    const std::vector<std::string> run = runLogMessages(backupFolder);
    auto line = std::find_if(run.begin(), run.end(), [&](const std::string& l) {
        return l == warning + "cannot open backup file " + backupFile ||
               l == warning + "cannot open backup file " + backupFile + "; " + closing;
    });
    ASSERT_NE(line, run.end()) << ::testing::PrintToString(run);
    const std::string message = line->substr(warning.size());
    ++line;
    // Then the database comes back from under the freeze's name before the turn's end.
    ASSERT_NE(line, run.end());
    EXPECT_EQ(*line, " Se restituye la base de datos: " + path + " <- " + dir.folder() +
                         "EMP1Congelada-20240503-1430.GDB");
    ASSERT_NE(++line, run.end());
    EXPECT_EQ(*line, " No terminado BackupRestoer ");
    EXPECT_TRUE(
        contains(activityMessages(), " Advertencia en Backup: " + message + "001 - EMPRESA UNO"))
        << ::testing::PrintToString(activityMessages());
    EXPECT_FALSE(contains(runLogMessages(backupFolder), " Finaliza BackupRestore "));
    EXPECT_EQ(mentioning(activityMessages(), " Inicia Restore: "), std::vector<std::string>{});
    EXPECT_GT(datos().FailuresSinceRunBegan(), 0);
}

TEST_F(CyclePathsTest, ATurnBegunBeforeMidnightIsStampedWithTheLaterDateAndTheEarlierTime) {
    const std::string path = oneCompany(dir.folder());
    clock.setLocal(2024, 5, 3, 23, 59, 50);
    const ino_t before = inodeOf(path);

    // The whole 20-second pause after the batch file's start takes the test's clock past
    // midnight.
    const ScopedEnv always("KRV_BATCH_PAUSE_ALWAYS", "1");
    datos().RealizarBackupRestore();

    EXPECT_NE(inodeOf(path), before) << "rebuilt";
    EXPECT_TRUE(std::filesystem::exists(backupFolder + "EMP1-20240503-2359.GBK"));
    EXPECT_EQ(stamps(), std::vector<std::string>{"1|2024-05-04 00:00:00.0000|23:59"});
}

TEST_F(CyclePathsTest, ARestoreThatFailsWritesItsLinesInFull) {
    // A folder where the restore file should go: the server cannot create the file.
    const std::string path = oneCompany(dir.folder());
    const std::string restoreFile = dir.folder() + "EMP1Restore-20240503-1430.GDB";
    std::filesystem::create_directory(restoreFile);
    const ino_t before = inodeOf(path);

    datos().RealizarBackupRestore();

    EXPECT_EQ(inodeOf(path), before);

    const std::string message = "I/O error during \"open O_CREAT\" operation for file \"" +
                                restoreFile +
                                "\"; Error while trying to create file; Is a directory";
    EXPECT_TRUE(
        contains(activityMessages(), " Error en Restore: " + message + "001 - EMPRESA UNO"));
    EXPECT_TRUE(contains(runLogMessages(backupFolder),
                         " Error n Restore: " + message + "001 - EMPRESA UNO"));
}

}  // namespace
}  // namespace krv::test
