// One run of the program itself (krvbackup --run-now) against the real server: the
// activity on standard output and the exit status.
#include <gtest/gtest.h>

#include <filesystem>

#include "Register.h"
#include "support/RunProgram.h"

namespace krv::test {
namespace {

const std::map<std::string, std::string> kNeverBackedUp{
    {"REALIZABACKUP", "\"S\""}, {"DIAMESBACKUP", "\"00\""}, {"HORABACKUP01", "\"12:45\""}};

class RunNowTest : public RegisterFixture {};

TEST_F(RunNowTest, SucceedsWhenEveryDueCompanyIsBackedUpAndFailsOtherwise) {
    createRegister(true);
    addCompany({1, "001", "UNO", "2019", createCompanyDatabase("UNO.GDB", 20), kNeverBackedUp});
    writeSettings(backupFolder);

    Finished f = runProgram(KRV_EXECUTABLE, install, {"--run-now", "--verbose"});
    EXPECT_EQ(f.status, 0) << f.out << f.err;
    EXPECT_EQ(f.err, "");
    EXPECT_NE(f.out.find("    001 - UNO | Backup | "), std::string::npos) << f.out;
    EXPECT_NE(f.out.find(" Finaliza Backup: 001 - UNO\n"), std::string::npos) << f.out;
    bool backedUp = false;
    for (const auto& entry : std::filesystem::directory_iterator(backupFolder)) {
        backedUp |= entry.path().extension() == ".GBK";
    }
    EXPECT_TRUE(backedUp);

    addCompany({2, "002", "PERDIDA", "2019", dir.folder() + "NOESTA.GDB", kNeverBackedUp});
    f = runProgram(KRV_EXECUTABLE, install, {"--headless", "--run-now"});
    EXPECT_EQ(f.status, 1) << f.out << f.err;
    EXPECT_EQ(f.out.find(" | Backup"), std::string::npos) << "progress only with --verbose";
    EXPECT_NE(f.out.find(" No terminado Backup: 002 - PERDIDA\n"), std::string::npos) << f.out;
}

}  // namespace
}  // namespace krv::test
