// The program on a file system whose exchange of two files fails, made so by the
// interposed renameat2 (KillAfterRename.cpp): when it fails from the start, the check
// before the first stop says so and nothing is stopped; when it fails only from the
// exchange that would put the database back on, the freeze's empty stand-in is never put
// in service in its place: the journal stays, both logs say where the database is, and
// a later start with a working file system puts it right. So too when the swap's renames
// fail and leave nothing at the database's path.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "ProgramFixture.h"
#include "maintenance/rebuild/CycleText.h"

namespace krv::test {
namespace {

class ProgramExchangeFailureTest : public ProgramFixture {
protected:
    // "exchange:N" or "noreplace:N": every such rename from the Nth on fails.
    Finished runFailingFrom(const std::string& renames) {
        return runProgram(KRV_EXECUTABLE, install, {"--run-now"}, 0, std::chrono::milliseconds(0),
                          {std::string("LD_PRELOAD=") + KRV_KILL_AFTER_RENAME_LIBRARY,
                           "KRV_FAIL_RENAME=" + renames});
    }
    // Started again as the service starts it, on a file system that works: the database
    // back at its path, online, with its rows.
    void expectPutRightByTheNextStart(const std::string& path, ino_t original) {
        StartedProgram headless(KRV_EXECUTABLE, install, {"--headless"}, {}, "headless-");
        ASSERT_TRUE(headless.started());
        EXPECT_TRUE(waitUntil([&] { return !journalExists(); }, std::chrono::seconds(180)))
            << headless.out();
        EXPECT_EQ(inodeOf(path), original);
        EXPECT_EQ(headerAttributes(path).find("shutdown"), std::string::npos);
        EXPECT_EQ(companyRows(path), std::vector<std::string>{"200|199"});
        EXPECT_EQ(filesStartingWith("EMP1Congelada-"), std::vector<std::string>{});
        headless.signal(SIGTERM);
        EXPECT_EQ(headless.wait().status, 0);
    }
    // The run log of the month, whatever month it is.
    std::string runLog() const {
        for (const auto& entry : std::filesystem::directory_iterator(backupFolder)) {
            if (entry.path().filename().string().starts_with("Log Backup KRV ")) {
                std::ifstream in(entry.path(), std::ios::binary);
                std::ostringstream text;
                text << in.rdbuf();
                return text.str();
            }
        }
        return {};
    }
};

TEST_F(ProgramExchangeFailureTest, AFolderThatCannotExchangeCostsNoStop) {
    const std::string path = oneCompany();
    batchFile("exit 0");
    const ino_t original = inodeOf(path);
    const pid_t guardian = guardianPid();

    const Finished f = runFailingFrom("exchange:1");

    EXPECT_EQ(f.status, 1) << f.out << f.err;
    EXPECT_NE(f.out.find(CycleText::kNoExchange), std::string::npos) << f.out;
    EXPECT_NE(runLog().find(CycleText::kNoExchange), std::string::npos) << runLog();
    EXPECT_EQ(f.out.find(CycleText::kServiceStopped), std::string::npos) << f.out;
    EXPECT_EQ(guardianPid(), guardian) << "the service neither stopped nor started";
    EXPECT_EQ(inodeOf(path), original);
    EXPECT_EQ(headerAttributes(path).find("shutdown"), std::string::npos);
    EXPECT_EQ(JournalsIn(install), std::vector<std::string>{});
    EXPECT_EQ(filesStartingWith("EMP1Congelada-"), std::vector<std::string>{});
    EXPECT_EQ(filesStartingWith(".krvbackup-"), std::vector<std::string>{});
}

TEST_F(ProgramExchangeFailureTest, AnExchangeBackThatFailsNeverPutsTheStandInOnline) {
    const std::string path = oneCompany();
    batchFile("exit 0");
    const ino_t original = inodeOf(path);

    // The first exchange is the check's, the second the freeze's: from the third on
    // (putting the database back at its path) every exchange fails.
    const Finished f = runFailingFrom("exchange:3");

    EXPECT_EQ(f.status, 1) << f.out << f.err;
    ASSERT_EQ(JournalsIn(install).size(), 1u) << "the journal stays";
    const std::vector<std::string> hidden = filesStartingWith("EMP1Congelada-");
    ASSERT_EQ(hidden.size(), 1u) << f.out;
    EXPECT_EQ(inodeOf(hidden[0]), original) << "the database under the freeze's name";
    EXPECT_NE(inodeOf(path), original) << "the stand-in at the path";
    EXPECT_NE(headerAttributes(path).find("shutdown"), std::string::npos)
        << "the stand-in is never brought online: " << headerAttributes(path);
    const std::string realAt = std::string(CycleText::kRealDatabaseAt) + hidden[0];
    EXPECT_NE(f.out.find(realAt), std::string::npos) << f.out;
    EXPECT_NE(runLog().find(realAt), std::string::npos) << runLog();
    EXPECT_TRUE(DatabaseServiceRuns());

    expectPutRightByTheNextStart(path, original);
}

TEST_F(ProgramExchangeFailureTest, ADatabaseNotBackAtItsPathKeepsItsJournal) {
    const std::string path = oneCompany();
    batchFile("exit 0");
    const ino_t original = inodeOf(path);

    // The swap's first rename (the database to its copy name) goes through; the second,
    // the undo and the put-back's rename all fail: nothing is at the path.
    const Finished f = runFailingFrom("noreplace:2");

    EXPECT_EQ(f.status, 1) << f.out << f.err;
    EXPECT_FALSE(std::filesystem::exists(path));
    const std::vector<std::string> copies = filesStartingWith("EMP1Copia-");
    ASSERT_EQ(copies.size(), 1u) << f.out;
    EXPECT_EQ(inodeOf(copies[0]), original);
    ASSERT_EQ(JournalsIn(install).size(), 1u) << "the journal stays";
    const std::string realAt = std::string(CycleText::kRealDatabaseAt) + copies[0];
    EXPECT_NE(f.out.find(realAt), std::string::npos) << f.out;
    EXPECT_NE(runLog().find(realAt), std::string::npos) << runLog();
    EXPECT_TRUE(DatabaseServiceRuns());

    expectPutRightByTheNextStart(path, original);
    EXPECT_EQ(filesStartingWith("EMP1Restore-"), std::vector<std::string>{});
}

}  // namespace
}  // namespace krv::test
