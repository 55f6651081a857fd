// The exchange of the freeze where the system has no one-step exchange (Windows): three
// renames that never replace, and RepairCutExchange, the recovery's first step, which
// puts a cut between them right. The cut states are made here by hand. Where the exchange
// is one step (Linux), the third name is never the program's: nothing is moved from it.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "platform/FileSystem.h"
#include "support/TempDir.h"

namespace krv {
namespace {

using test::TempDir;

std::string Native(const std::filesystem::path& path) {
    return path.string();
}

#ifdef _WIN32
// The freeze's exchange, made of three renames: whole, and cut after each rename, when
// RepairCutExchange (the recovery's first step) leaves both names holding a file, either
// as before the exchange or as after it, each file with its identity.
TEST(ExchangeRepair, ExchangeCutAfterEachRenameIsPutRight) {
    struct Case {
        int renamesMade;
        bool exchanged;  // after the repair: the exchange made, or undone
    };
    for (const Case c : {Case{0, false}, Case{1, false}, Case{2, true}, Case{3, true}}) {
        SCOPED_TRACE(c.renamesMade);
        TempDir dir;
        const std::string a = Native(dir.path() / "EMP1.GDB");
        const std::string b = Native(dir.path() / "EMP1Congelada.GDB");
        dir.write(a, "database");
        dir.write(b, "stand-in");
        const std::string idA = FileIdentity(a);
        const std::string idB = FileIdentity(b);
        const std::string third = ExchangeTemporaryName(b);
        std::string error;
        const std::vector<std::pair<std::string, std::string>> steps = {
            {a, third}, {b, a}, {third, b}};
        for (int i = 0; i < c.renamesMade; ++i) {
            ASSERT_TRUE(RenameNoReplace(steps[i].first, steps[i].second, error)) << error;
        }
        EXPECT_TRUE(RepairCutExchange(a, b, idB, error)) << error;
        EXPECT_FALSE(PathExists(third));
        EXPECT_EQ(dir.read(a), c.exchanged ? "stand-in" : "database");
        EXPECT_EQ(dir.read(b), c.exchanged ? "database" : "stand-in");
        EXPECT_EQ(FileIdentity(a), c.exchanged ? idB : idA);
        // The exchange goes on working from there, in one call.
        ASSERT_TRUE(ExchangeFiles(a, b, error)) << error;
        EXPECT_EQ(dir.read(a), c.exchanged ? "database" : "stand-in");
        EXPECT_FALSE(PathExists(third));
    }
}

#endif

TEST(ExchangeRepair, ExchangeOfAMissingFileChangesNothing) {
    TempDir dir;
    const std::string a = Native(dir.path() / "a");
    const std::string b = Native(dir.path() / "b");
    dir.write(a, "A");
    std::string error;
    EXPECT_FALSE(ExchangeFiles(a, b, error));
    EXPECT_NE(error, "");
    EXPECT_EQ(dir.read(a), "A");
    EXPECT_FALSE(PathExists(b));
    EXPECT_FALSE(PathExists(ExchangeTemporaryName(b)));
}

// A file planted at the third name (the data folder is the server's to write) is never
// moved in: not beside both files, and not where a name is missing but neither file left
// is the exchange's own (here, where the exchange is one step, not at all).
TEST(ExchangeRepair, AFilePlantedAtTheThirdNameIsNeverMovedIn) {
    struct Case {
        const char* what;
        bool aThere;
        bool bThere;
    };
    for (const Case c : {Case{"both names hold their files", true, true},
                         Case{"the first name is missing", false, true},
                         Case{"the second name is missing", true, false}}) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const std::string a = Native(dir.path() / "EMP1.GDB");
        const std::string b = Native(dir.path() / "EMP1Congelada.GDB");
        const std::string standIn = Native(dir.path() / "stand-in");
        dir.write(standIn, "stand-in");
        const std::string identity = FileIdentity(standIn);
        if (c.aThere) {
            dir.write(a, "A");
        }
        if (c.bThere) {
            dir.write(b, "B");
        }
        const std::string third = ExchangeTemporaryName(b);
        dir.write(third, "planted");
        std::string error;
        RepairCutExchange(a, b, identity, error);
        EXPECT_EQ(dir.read(third), "planted");
        EXPECT_EQ(PathExists(a), c.aThere);
        EXPECT_EQ(PathExists(b), c.bThere);
#ifdef _WIN32
        if (c.aThere && c.bThere) {
            // The exchange made of renames cannot take the name either.
            EXPECT_FALSE(ExchangeFiles(a, b, error));
            EXPECT_EQ(dir.read(a), "A");
        }
#endif
    }
}

}  // namespace
}  // namespace krv
