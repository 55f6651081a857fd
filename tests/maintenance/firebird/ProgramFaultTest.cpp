// The program killed (SIGKILL) during a rebuild, right after each rename of the turn,
// then started as the service would start it again (krvbackup --headless in the
// installation folder): within seconds the database is back at its path, online, with
// its rows, the service runs and the journal is gone. The kill comes from an interposed
// renameat2 or lstat (KillAfterRename.cpp) loaded into the killed run only.
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>

#include "ProgramFixture.h"
#include "maintenance/rebuild/CycleText.h"

namespace krv::test {
namespace {

// What lies at the database's path after the kill.
enum class AtPath { StandIn, Original, Nothing, Rebuilt };

struct KillCase {
    const char* name;
    const char* killAt;  // the interposed library's setting
    AtPath afterKill;
    bool rebuiltKept;  // the rebuilt database is at the path once put right
};

const KillCase kKillCases[] = {
    // The database shut down at its path and the freeze's stand-in just made by the
    // server under the private name, before the program has looked at it.
    {"StandInMade", "KRV_KILL_AT_LSTAT=Congelada-:1", AtPath::Original, false},
    // The freeze: the empty shut-down stand-in at the path, the database under its
    // private name, the service running.
    // (The first exchange is the check before the first stop, on files of the
    // program's own.)
    {"Frozen", "KRV_KILL_AFTER_RENAME=exchange:2", AtPath::StandIn, false},
    // The database back at its path, still shut down, the stand-in beside it.
    {"Thawed", "KRV_KILL_AFTER_RENAME=exchange:3", AtPath::Original, false},
    // Between the swap's renames, the service stopped: nothing at the path.
    {"BetweenTheSwapRenames", "KRV_KILL_AFTER_RENAME=noreplace:1", AtPath::Nothing, false},
    // The swap done, before the second start: the service stopped.
    {"SwappedNotStarted", "KRV_KILL_AFTER_RENAME=noreplace:2", AtPath::Rebuilt, true},
};

class ProgramFaultTest : public ProgramFixture, public ::testing::WithParamInterface<KillCase> {};

TEST_P(ProgramFaultTest, TheNextStartPutsTheDatabaseAndTheServiceBack) {
    const KillCase& c = GetParam();
    const std::string path = oneCompany();
    batchFile("exit 0");
    const ino_t original = inodeOf(path);

    const Finished killed =
        runProgram(KRV_EXECUTABLE, install, {"--run-now"}, 0, std::chrono::milliseconds(0),
                   {std::string("LD_PRELOAD=") + KRV_KILL_AFTER_RENAME_LIBRARY, c.killAt});
    ASSERT_EQ(killed.status, 128 + SIGKILL) << "killed at " << c.killAt << "\n" << killed.out;

    // What the kill left behind, so that the case is the one it claims to be.
    ASSERT_TRUE(journalExists());
    const std::vector<std::string> copies = filesStartingWith("EMP1Copia-");
    switch (c.afterKill) {
        case AtPath::StandIn:
            ASSERT_TRUE(std::filesystem::exists(path));
            ASSERT_NE(inodeOf(path), original);
            ASSERT_EQ(filesStartingWith("EMP1Congelada-").size(), 1u);
            EXPECT_EQ(inodeOf(filesStartingWith("EMP1Congelada-")[0]), original);
            break;
        case AtPath::Original:
            ASSERT_EQ(inodeOf(path), original);
            ASSERT_EQ(filesStartingWith("EMP1Congelada-").size(), 1u) << "the stand-in";
            break;
        case AtPath::Nothing:
            ASSERT_FALSE(std::filesystem::exists(path));
            ASSERT_EQ(copies.size(), 1u);
            EXPECT_EQ(inodeOf(copies[0]), original);
            break;
        case AtPath::Rebuilt:
            ASSERT_TRUE(std::filesystem::exists(path));
            ASSERT_NE(inodeOf(path), original);
            ASSERT_EQ(copies.size(), 1u);
            EXPECT_EQ(inodeOf(copies[0]), original);
            break;
    }
    const ino_t rebuilt = c.rebuiltKept ? inodeOf(path) : 0;

    // Started again as the service starts it: no interposed library, no --run-now.
    StartedProgram headless(KRV_EXECUTABLE, install, {"--headless"}, {}, "headless-");
    ASSERT_TRUE(headless.started());
    const std::string recoveryLine = std::string(CycleText::kInterruptedCycle) + path;
    // A generous bound: the recovery comes first thing, in seconds; the bound only keeps
    // a recovery that never comes from hanging the test.
    const bool putRight = waitUntil(
        [&] { return !journalExists() && headless.out().find(recoveryLine) != std::string::npos; },
        std::chrono::seconds(180));

    EXPECT_TRUE(putRight) << headless.out();
    EXPECT_TRUE(DatabaseServiceRuns());
    EXPECT_EQ(inodeOf(path), c.rebuiltKept ? rebuilt : original);
    const std::string attributes = headerAttributes(path);
    EXPECT_NE(attributes, "") << "the header read through the server";
    EXPECT_EQ(attributes.find("shutdown"), std::string::npos) << attributes;
    EXPECT_EQ(companyRows(path), std::vector<std::string>{"200|199"});
    EXPECT_EQ(filesStartingWith("EMP1Congelada-"), std::vector<std::string>{})
        << "no stand-in and no hidden database left";
    EXPECT_EQ(filesStartingWith("EMP1Restore-"), std::vector<std::string>{})
        << "a restore file that was not swapped in is removed";
    if (c.rebuiltKept) {
        EXPECT_EQ(inodeOf(filesStartingWith("EMP1Copia-").at(0)), original);
    } else {
        EXPECT_EQ(filesStartingWith("EMP1Copia-"), std::vector<std::string>{});
    }

    headless.signal(SIGTERM);
    const Finished ended = headless.wait();
    EXPECT_EQ(ended.status, 0) << ended.out << ended.err;
}

INSTANTIATE_TEST_SUITE_P(AfterEachRename, ProgramFaultTest, ::testing::ValuesIn(kKillCases),
                         [](const ::testing::TestParamInfo<KillCase>& instance) {
                             return std::string(instance.param.name);
                         });

}  // namespace
}  // namespace krv::test
