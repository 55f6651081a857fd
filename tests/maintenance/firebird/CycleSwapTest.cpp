// The swap of the backup-restore cycle when a name it needs is already taken, on the real
// server and the real database service.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "Register.h"

namespace krv::test {
namespace {

bool holds(const std::vector<std::string>& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

class CycleSwapTest : public RegisterFixture {
protected:
    CycleSwapTest() { values.ManualRun = true; }
    ~CycleSwapTest() override {
        // Whatever a test did, the server runs afterwards.
        StartDatabaseService();
    }
};

TEST_F(CycleSwapTest, ACopyNameAlreadyTakenLeavesTheDatabaseAndTheLeftoverFile) {
    createRegister(true);
    const std::string path = createCompanyDatabase("EMP1.GDB", 200);
    addCompany({1, "001", "EMPRESA UNO", "2019", path, {{"REALIZARESTORE", "\"S\""}}});
    writeSettings(backupFolder);
    // The former file of a rebuild earlier in the same minute.
    const std::string copy = dir.folder() + "EMP1Copia-20240503-1430.GDB";
    dir.write("EMP1Copia-20240503-1430.GDB", "la base de antes de la primera reconstrucción");
    const ino_t databaseBefore = inodeOf(path);
    const ino_t copyBefore = inodeOf(copy);

    datos().RealizarBackupRestore();

    EXPECT_EQ(inodeOf(path), databaseBefore) << "the database stays at its path";
    TDatabaseConnection connection(client);
    ConnectTo(connection, path);
    EXPECT_EQ(RowsOf(connection, "SELECT COUNT(*) FROM ASIENTOS"), std::vector<std::string>{"200"})
        << "and the server opens it";
    EXPECT_EQ(inodeOf(copy), copyBefore);
    EXPECT_EQ(dir.read("EMP1Copia-20240503-1430.GDB"),
              "la base de antes de la primera reconstrucción");

    EXPECT_EQ(adminRows("SELECT FECHAULTRESTORE FROM EMPRESAS"),
              std::vector<std::string>{"<null>"});
    EXPECT_EQ(datos().FailuresSinceRunBegan(), 1);
    const std::string refused =
        " No se pudo renombrar: " + path + " -> " + copy + ": " + std::strerror(EEXIST);
    EXPECT_TRUE(holds(activityMessages(), refused)) << ::testing::PrintToString(activityMessages());
    const std::vector<std::string> run = runLogMessages(backupFolder);
    EXPECT_TRUE(holds(run, refused)) << ::testing::PrintToString(run);
    EXPECT_TRUE(holds(run, " No terminado BackupRestoer ")) << ::testing::PrintToString(run);
}

}  // namespace
}  // namespace krv::test
