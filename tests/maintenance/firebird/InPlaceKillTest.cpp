// The swap in place killed (SIGKILL) at each step it journals, run as a process of its
// own (InPlaceDriver.cpp) with the interposed renameat2 and lstat (KillAfterRename.cpp),
// then the program started as the service starts it (krvbackup --headless in the
// installation folder): the company is online at its path with the former or the
// restored database, nothing is shut down, no stand-in and no journal are left, the
// restore file not swapped in is removed, and the copy, when the swap was made, is
// intact and online. The service is never stopped.
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>

#include "ProgramFixture.h"
#include "RestoredBeside.h"
#include "maintenance/pass/BackupNames.h"
#include "maintenance/rebuild/CycleText.h"

namespace krv::test {
namespace {

// What lies at the database's path after the kill.
enum class AtPath { FormerShutDown, Nothing, Restored };

struct KillCase {
    const char* name;
    const char* killAt;  // the interposed library's setting
    AtPath afterKill;
};

const KillCase kKillCases[] = {
    // The database shut down at its path, the restored file beside it: the third look at
    // the restored file (after two before the journal) comes right before the first
    // rename.
    {"ShutDownNotRenamed", "KRV_KILL_AT_LSTAT=Restore-:3", AtPath::FormerShutDown},
    // The database under the copy name, nothing at the path.
    {"BetweenTheRenames", "KRV_KILL_AFTER_RENAME=noreplace:1", AtPath::Nothing},
    // Both renamed: the restored database at the path, the former one shut down under
    // the copy name.
    {"RenamedCopyShutDown", "KRV_KILL_AFTER_RENAME=noreplace:2", AtPath::Restored},
};

class InPlaceKillTest : public ProgramFixture, public ::testing::WithParamInterface<KillCase> {};

TEST_P(InPlaceKillTest, TheNextStartLeavesTheCompanyOnlineAtItsPath) {
    const KillCase& c = GetParam();
    const std::string path = oneCompany();
    const BackupNames::RebuildNames names = *BackupNames::RebuildFiles(path, clock.local());
    BackUpAndRestore(path, dir.folder() + "EMP1-20240503-1400.GBK", names.restoreFile);
    AddRows(client, path, 200, 10);
    const ino_t original = inodeOf(path);
    const ino_t restored = inodeOf(names.restoreFile);
    const pid_t guardian = guardianPid();

    const Finished killed = runProgram(
        KRV_INPLACE_DRIVER, install, {"001 - EMPRESA UNO", path, names.restoreFile, names.copyFile},
        0, std::chrono::milliseconds(0),
        {std::string("LD_PRELOAD=") + KRV_KILL_AFTER_RENAME_LIBRARY, c.killAt});
    ASSERT_EQ(killed.status, 128 + SIGKILL) << "killed at " << c.killAt << "\n"
                                            << killed.out << killed.err;

    // What the kill left behind, so that the case is the one it claims to be.
    ASSERT_TRUE(journalExists());
    switch (c.afterKill) {
        case AtPath::FormerShutDown:
            ASSERT_EQ(inodeOf(path), original) << killed.out;
            ASSERT_NE(headerAttributes(path).find("shutdown"), std::string::npos);
            ASSERT_EQ(inodeOf(names.restoreFile), restored);
            break;
        case AtPath::Nothing:
            ASSERT_FALSE(std::filesystem::exists(path));
            ASSERT_EQ(inodeOf(names.copyFile), original);
            break;
        case AtPath::Restored:
            ASSERT_EQ(inodeOf(path), restored);
            ASSERT_EQ(inodeOf(names.copyFile), original);
            ASSERT_NE(headerAttributes(names.copyFile).find("shutdown"), std::string::npos);
            break;
    }

    // Started again as the service starts it.
    StartedProgram headless(KRV_EXECUTABLE, install, {"--headless"}, {}, "headless-");
    ASSERT_TRUE(headless.started());
    const std::string recoveryLine = std::string(CycleText::kInterruptedCycle) + path;
    const bool putRight = waitUntil(
        [&] { return !journalExists() && headless.out().find(recoveryLine) != std::string::npos; },
        std::chrono::seconds(180));

    EXPECT_TRUE(putRight) << headless.out();
    EXPECT_TRUE(DatabaseServiceRuns());
    EXPECT_EQ(guardianPid(), guardian) << "the service was stopped";
    const std::string attributes = headerAttributes(path);
    EXPECT_NE(attributes, "") << "the header read through the server";
    EXPECT_EQ(attributes.find("shutdown"), std::string::npos) << attributes;
    EXPECT_EQ(filesStartingWith("EMP1Congelada-"), std::vector<std::string>{});
    EXPECT_EQ(filesStartingWith("EMP1Restore-"), std::vector<std::string>{})
        << "a restore file that was not swapped in is removed";
    if (c.afterKill == AtPath::Restored) {
        EXPECT_EQ(inodeOf(path), restored);
        EXPECT_EQ(companyRows(path), std::vector<std::string>{"200|199"});
        EXPECT_EQ(inodeOf(names.copyFile), original);
        EXPECT_EQ(companyRows(names.copyFile), std::vector<std::string>{"210|209"});
        EXPECT_EQ(headerAttributes(names.copyFile).find("shutdown"), std::string::npos)
            << headerAttributes(names.copyFile);
    } else {
        EXPECT_EQ(inodeOf(path), original);
        EXPECT_EQ(companyRows(path), std::vector<std::string>{"210|209"});
        EXPECT_FALSE(std::filesystem::exists(names.copyFile));
    }

    headless.signal(SIGTERM);
    const Finished ended = headless.wait();
    EXPECT_EQ(ended.status, 0) << ended.out << ended.err;
}

INSTANTIATE_TEST_SUITE_P(AtEachStep, InPlaceKillTest, ::testing::ValuesIn(kKillCases),
                         [](const ::testing::TestParamInfo<KillCase>& instance) {
                             return std::string(instance.param.name);
                         });

}  // namespace
}  // namespace krv::test
