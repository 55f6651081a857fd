// The scheduled backup pass, end to end on the real server.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "Register.h"

namespace krv::test {
namespace {

// Schedule columns for a company whose row has no last-backup date or time. Each value carries its
// own double quotes. In this file, every company given these columns is counted as pending by the
// pass.
const std::map<std::string, std::string> kNeverBackedUp{
    {"REALIZABACKUP", "\"S\""}, {"DIAMESBACKUP", "\"00\""}, {"HORABACKUP01", "\"12:45\""}};

// rfind with a start position of 0 can only match at index 0, so it never scans the rest of the
// text. An empty prefix always gives true.
bool startsWith(const std::string& text, const std::string& prefix) {
    return text.rfind(prefix, 0) == 0;
}
class BackupPassTest : public RegisterFixture {
protected:
    // A folder of its own for company databases, writable by the server.
    std::string serverSubfolder(const std::string& name) {
        // The path ends with "/" so that callers can append a file name directly, as in a +
        // "EMP.GDB".
        const std::string folder = dir.folder() + name + "/";
        // Mode 0777 lets the database server create and read files here even when it runs as a
        // different user from the test.
        std::filesystem::create_directory(folder);
        ::chmod(folder.c_str(), 0777);
        return folder;
    }
};

// Company 3 shares company 1's real database but has REALIZABACKUP "N", so only companies 1 and 2
// are pending. Company 2 points at a file that was never created.
TEST_F(BackupPassTest, DueCompaniesAreBackedUpAndStampedAndAFailureIsReported) {
    createRegister(true);
    const std::string emp1 = createCompanyDatabase("EMP1.GDB", 200);
    addCompany({1, "001", "EMPRESA UNO", "2024", emp1, kNeverBackedUp});
    addCompany({2, "002", "EMPRESA DOS", "2024", dir.folder() + "NOESTA.GDB", kNeverBackedUp});
    addCompany({3, "003", "EMPRESA TRES", "2024", emp1, {{"REALIZABACKUP", "\"N\""}}});
    writeSettings(backupFolder);

    datos().RealizarBackup();

    // The backup name is the database's base name, then the pass's date and hour-minute: EMP1.GDB
    // at 2024-05-03 14:30 gives EMP1-20240503-1430.GBK.
    const std::string backupFile = backupFolder + "EMP1-20240503-1430.GBK";
    EXPECT_GT(std::filesystem::file_size(backupFile), 0u);
    // Only the company whose backup finished gets its date and time stamped. The failed company
    // and the switched-off company keep nulls.
    EXPECT_EQ(adminRows("SELECT EMPRESAID, FECHAULTBACKUP, HORAULTBACKUP FROM EMPRESAS ORDER BY "
                        "EMPRESAID"),
              (std::vector<std::string>{"1|2024-05-03 00:00:00.0000|14:30", "2|<null>|<null>",
                                        "3|<null>|<null>"}));
    // The missing database counts as exactly one failure, and the skipped company counts as none.
    EXPECT_EQ(datos().FailuresSinceRunBegan(), 1);

    EXPECT_EQ(activityMessages(), (std::vector<std::string>{
                                      "[raw] ",
                                      " Inicia Backup ",
                                      " Empresas Pendientes de Backup: 2",
                                      "[raw] ",
                                      " Inicio Backup: 001 - EMPRESA UNO",
                                      " Finaliza Backup: 001 - EMPRESA UNO",
                                      "[raw]  ",
                                      " Inicio Backup: 002 - EMPRESA DOS",
                                      " No terminado Backup: 002 - EMPRESA DOS",
                                      "[raw]  ",
                                      " Backup Finalizado ",
                                      "[raw]  ",
                                  }));
    // The server's message is written as it comes, its lines joined by CR LF. The server
    // refuses the missing database either at the start of the request or at its first
    // output line; only in the second case has the backup file's line been written.
    const std::string missing = dir.folder() + "NOESTA.GDB";
    const std::string missingFileLine =
        " Archivo Backup: " + backupFolder + "NOESTA-20240503-1430.GBK";
    std::vector<std::string> run = runLogMessages(backupFolder);
    // Index 9 is where the optional line falls, right after " Inicio Backup: 002 - EMPRESA DOS" at
    // index 8. Removing it there lets one expected list hold for both ways the server refuses. The
    // size check keeps the index in range.
    if (run.size() > 9 && run[9] == missingFileLine) {
        run.erase(run.begin() + 9);
    }
    EXPECT_EQ(run,
              (std::vector<std::string>{
                  "[raw] ",
                  " Inicio Backup: ===> ",
                  "[raw] ",
                  " Inicio Backup: 001 - EMPRESA UNO",
                  " Archivo Backup: " + backupFile,
                  " Finaliza Backup: 001 - EMPRESA UNO",
                  "[raw] ",
                  "[raw] ",
                  " Inicio Backup: 002 - EMPRESA DOS",
                  " Advertencia en Backup: I/O error during \"open\" operation for file \"" +
                      missing + "\"; Error while trying to open file; No such file or directory",
                  " No terminado Backup: 002 - EMPRESA DOS",
                  "[raw] ",
                  " <=== Fin Backup ",
              }));
}

TEST_F(BackupPassTest, NoDueCompanyLeavesTheRunLogAlone) {
    createRegister(true);
    // With REALIZABACKUP "N" nothing is pending, so the database path is never opened and the file
    // need not exist.
    addCompany({1, "001", "APAGADA", "2024", dir.folder() + "X.GDB", {{"REALIZABACKUP", "\"N\""}}});
    writeSettings(backupFolder);
    datos().RealizarBackup();
    EXPECT_EQ(activityMessages(),
              (std::vector<std::string>{"[raw] ", " Inicia Backup ",
                                        " Empresas Pendientes de Backup: 0", "[raw] "}));
    // The run log is named by year and month. It is only created once at least one company is due.
    EXPECT_FALSE(std::filesystem::exists(backupFolder + "Log Backup KRV 202405.txt"));
    EXPECT_EQ(datos().FailuresSinceRunBegan(), 0);
}

TEST_F(BackupPassTest, AdminDatabaseDownEndsThePassWithoutShowingThePassword) {
    // Without createRegister the pass cannot connect to the company list. It throws after logging
    // what it tried.
    writeSettings(backupFolder);  // the admin database was never created
    EXPECT_THROW(datos().RealizarBackup(), std::exception);
    std::vector<std::string> messages = activityMessages();
    // The sixth line carries the server's own error text, which varies, so only its opening is
    // checked before it is dropped from the comparison.
    ASSERT_EQ(messages.size(), 6u) << ::testing::PrintToString(messages);
    EXPECT_TRUE(startsWith(messages[5], " Advertencia en Backup: ")) << messages[5];
    messages.pop_back();
    EXPECT_EQ(messages, (std::vector<std::string>{
                            "[raw] ",
                            " Inicia Backup ",
                            "[raw] ",
                            " No se pudo conectar a lista Empresas ... ",
                            " Conexión: localhost:" + adminPath + "  Clave: ********",
                        }));
    // The password must appear on no activity line, including the server's error text, not just
    // the masked connection line.
    for (const std::string& line : activity.lines()) {
        EXPECT_EQ(line.find(ServerPassword()), std::string::npos) << line;
    }
    // The pass ended before any company, so no run log was opened.
    EXPECT_FALSE(log.IsRunLogOpen());
}

TEST_F(BackupPassTest, BackupFolderThatCannotBeCreatedStopsThePassBeforeAnyCompany) {
    createRegister(true);
    const std::string emp1 = createCompanyDatabase("EMP1.GDB", 10);
    addCompany({1, "001", "EMPRESA UNO", "2024", emp1, kNeverBackedUp});
    // A plain file named "plain" sits where a parent folder is needed, so creating plain/Backups/
    // fails.
    dir.write("plain", "a file where a folder should be");
    const std::string folder = dir.folder() + "plain/Backups/";
    writeSettings(folder);
    // No exception is expected. The pass reports the folder, still counts the pending company,
    // then stops when its run log cannot be created.
    datos().RealizarBackup();
    EXPECT_EQ(
        activityMessages(),
        (std::vector<std::string>{
            "[raw] ", " Inicia Backup ", "[raw] ", " No se pudo crear Carpeta de Copias: " + folder,
            " Empresas Pendientes de Backup: 1", "[raw] ",
            " No se puede Crear el Archivo " + folder + "Log Backup KRV 202405.txt",
            " Verifique que no se esté realizando otro proceso"}));
    EXPECT_EQ(adminRows("SELECT FECHAULTBACKUP FROM EMPRESAS"), std::vector<std::string>{"<null>"});
    // Only that failures were counted is checked, not how many.
    EXPECT_GT(datos().FailuresSinceRunBegan(), 0);
}

// Both companies' databases are named EMP.GDB and are backed up in the same minute, so both get
// the name EMP-20240503-1430.GBK. The second must get the "-2" suffix instead of overwriting the
// first.
TEST_F(BackupPassTest, SameFileNamesInOneMinuteNeverReplaceABackup) {
    createRegister(true);
    const std::string a = serverSubfolder("a");
    const std::string b = serverSubfolder("b");
    CreateDatabase(client, a + "EMP.GDB",
                   {"CREATE TABLE T (N INTEGER)", "INSERT INTO T VALUES (1)"});
    CreateDatabase(client, b + "EMP.GDB",
                   {"CREATE TABLE T (N INTEGER)", "INSERT INTO T VALUES (2)"});
    addCompany({1, "001", "UNO", "2024", a + "EMP.GDB", kNeverBackedUp});
    addCompany({2, "002", "DOS", "2024", b + "EMP.GDB", kNeverBackedUp});
    writeSettings(backupFolder);
    datos().RealizarBackup();

    const std::string first = backupFolder + "EMP-20240503-1430.GBK";
    const std::string second = backupFolder + "EMP-20240503-1430-2.GBK";
    EXPECT_TRUE(std::filesystem::exists(first));
    EXPECT_TRUE(std::filesystem::exists(second));
    const std::vector<std::string> run = runLogMessages(backupFolder);
    // The second company finds the first's file already there, logs that it is not replaced, and
    // writes to the suffixed name.
    EXPECT_NE(std::find(run.begin(), run.end(),
                        " Ya existe el Archivo Backup, no se reemplaza: " + first),
              run.end());
    EXPECT_NE(std::find(run.begin(), run.end(), " Archivo Backup: " + second), run.end());
    // A name collision resolved by suffixing is not counted as a failure.
    EXPECT_EQ(datos().FailuresSinceRunBegan(), 0);
}

}  // namespace
}  // namespace krv::test
