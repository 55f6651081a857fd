// krvbackup --check against a register on the real server: the report and the status
// that monitoring systems read.
#include <gtest/gtest.h>

#include "Register.h"
#include "app/InstallationLock.h"
#include "support/RunProgram.h"

namespace krv::test {
namespace {

std::map<std::string, std::string> dailyBackedUp(const std::string& lastDay) {
    return {{"REALIZABACKUP", "\"S\""},
            {"DIAMESBACKUP", "\"00\""},
            {"HORABACKUP01", "\"12:45\""},
            {"FECHAULTBACKUP", lastDay},
            {"HORAULTBACKUP", "\"12:45\""}};
}

class CheckTest : public RegisterFixture {};

TEST_F(CheckTest, OverdueCurrentAndNeverBackedUpCompanies) {
    createRegister(true);
    addCompany({1, "001", "AL DIA", "2019", "/x/A.GDB", dailyBackedUp("CAST(\"TODAY\" AS DATE)")});
    addCompany(
        {2, "002", "ATRASADA", "2019", "/x/B.GDB", dailyBackedUp("CAST(\"TODAY\" AS DATE) - 3")});
    addCompany({3,
                "003",
                "NUEVA",
                "2019",
                "/x/C.GDB",
                {{"REALIZABACKUP", "\"S\""}, {"HORABACKUP01", "\"12:45\""}}});
    addCompany({4, "004", "SIN BACKUP", "2019", "/x/D.GDB", {{"REALIZABACKUP", "\"N\""}}});
    writeSettings(backupFolder);
    const std::string today =
        adminRows("SELECT CAST(\"TODAY\" AS DATE) FROM RDB$DATABASE").at(0).substr(0, 10);
    const std::string before =
        adminRows("SELECT CAST(\"TODAY\" AS DATE) - 3 FROM RDB$DATABASE").at(0).substr(0, 10);
    const std::vector<std::string> rowsBefore = adminRows("SELECT * FROM EMPRESAS");

    const Finished f = runProgram(KRV_EXECUTABLE, install, {"--check"});
    EXPECT_EQ(f.status, 1) << f.out << f.err;
    EXPECT_EQ(f.out,
              "KRVBACKUP WARNING - 2 of 3 companies with backups overdue: 002 ATRASADA, 003 NUEVA\n"
              "001 AL DIA: last backup " +
                  today +
                  " 12:45, last rebuild never, ok\n"
                  "002 ATRASADA: last backup " +
                  before +
                  " 12:45, last rebuild never, OVERDUE\n"
                  "003 NUEVA: last backup never, last rebuild never, OVERDUE\n");
    EXPECT_EQ(adminRows("SELECT * FROM EMPRESAS"), rowsBefore) << "the check changes nothing";
    EXPECT_FALSE(std::filesystem::exists(backupFolder)) << "nor makes folders";
}

TEST_F(CheckTest, NothingOverdueIsOk) {
    createRegister(true);
    addCompany({1, "001", "AL DIA", "2019", "/x/A.GDB", dailyBackedUp("CAST(\"TODAY\" AS DATE)")});
    writeSettings(backupFolder);
    const Finished f = runProgram(KRV_EXECUTABLE, install, {"--check"});
    EXPECT_EQ(f.status, 0) << f.out << f.err;
    EXPECT_EQ(f.out.substr(0, f.out.find('\n')),
              "KRVBACKUP OK - 1 companies with backups, none overdue");
}

TEST_F(CheckTest, ARegisterThatCannotBeReadIsCritical) {
    writeSettings(backupFolder);  // no admin database
    const Finished f = runProgram(KRV_EXECUTABLE, install, {"--check"});
    EXPECT_EQ(f.status, 2) << f.out << f.err;
    EXPECT_EQ(f.out.rfind("KRVBACKUP CRITICAL - cannot read the company register: ", 0), 0u)
        << f.out;
    EXPECT_EQ(std::count(f.out.begin(), f.out.end(), '\n'), 1) << "one line";
    createRegister(false);  // a register without the schedule columns
    const Finished g = runProgram(KRV_EXECUTABLE, install, {"--check"});
    EXPECT_EQ(g.status, 2) << g.out;
}

// A journal that no running instance works on is a rebuild cut short and not put right;
// one that the lock holder is working on is a rebuild in progress.
TEST_F(CheckTest, AnInterruptedRebuildNotPutRightIsCritical) {
    createRegister(true);
    addCompany({1, "001", "AL DIA", "2019", "/x/A.GDB", dailyBackedUp("CAST(\"TODAY\" AS DATE)")});
    writeSettings(backupFolder);
    CycleJournal(install.folder() + "krvbackup-ciclo.journal").Begin({"/x/A.GDB", "", "", "", ""});

    const Finished f = runProgram(KRV_EXECUTABLE, install, {"--check"});
    EXPECT_EQ(f.status, 2) << f.out << f.err;
    EXPECT_EQ(f.out,
              "KRVBACKUP CRITICAL - an interrupted rebuild is not put right: /x/A.GDB "
              "(journal " +
                  install.folder() + "krvbackup-ciclo.journal)\n");

    std::string error;
    const std::optional<InstallationLock> running =
        InstallationLock::TryAcquire(install.folder() + "krvbackup.lock", error);
    ASSERT_TRUE(running) << error;
    const Finished g = runProgram(KRV_EXECUTABLE, install, {"--check"});
    EXPECT_EQ(g.status, 0) << g.out << g.err;
}

}  // namespace
}  // namespace krv::test
