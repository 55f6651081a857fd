// The exchange of the freeze where the system has no one-step exchange (Windows): three
// renames that never replace, and RepairCutExchange, the recovery's first step, which
// puts a cut between them right from the names alone. The cut states are made here by
// hand, so the repair is tested on every platform; where the exchange is one step
// (Linux), the exchange after the repair is too.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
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

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

void Write(const std::string& path, const std::string& content) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << content;
}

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
        Write(a, "database");
        Write(b, "stand-in");
        const std::string idA = FileIdentity(a);
        const std::string idB = FileIdentity(b);
        const std::string third = ExchangeTemporaryName(b);
        std::string error;
        const std::vector<std::pair<std::string, std::string>> steps = {
            {a, third}, {b, a}, {third, b}};
        for (int i = 0; i < c.renamesMade; ++i) {
            ASSERT_TRUE(RenameNoReplace(steps[i].first, steps[i].second, error)) << error;
        }
        EXPECT_TRUE(RepairCutExchange(a, b, error)) << error;
        EXPECT_FALSE(PathExists(third));
        EXPECT_EQ(ReadAll(a), c.exchanged ? "stand-in" : "database");
        EXPECT_EQ(ReadAll(b), c.exchanged ? "database" : "stand-in");
        EXPECT_EQ(FileIdentity(a), c.exchanged ? idB : idA);
        // The exchange goes on working from there, in one call.
        ASSERT_TRUE(ExchangeFiles(a, b, error)) << error;
        EXPECT_EQ(ReadAll(a), c.exchanged ? "database" : "stand-in");
        EXPECT_FALSE(PathExists(third));
    }
}

TEST(ExchangeRepair, ExchangeOfAMissingFileChangesNothing) {
    TempDir dir;
    const std::string a = Native(dir.path() / "a");
    const std::string b = Native(dir.path() / "b");
    Write(a, "A");
    std::string error;
    EXPECT_FALSE(ExchangeFiles(a, b, error));
    EXPECT_NE(error, "");
    EXPECT_EQ(ReadAll(a), "A");
    EXPECT_FALSE(PathExists(b));
    EXPECT_FALSE(PathExists(ExchangeTemporaryName(b)));
}

// A file at the third name that no exchange left (both names hold their files) is
// nobody's step: it is reported and left alone, and the exchange will not use it.
TEST(ExchangeRepair, AStrangerAtTheThirdNameIsLeftAlone) {
    TempDir dir;
    const std::string a = Native(dir.path() / "a");
    const std::string b = Native(dir.path() / "b");
    Write(a, "A");
    Write(b, "B");
    Write(ExchangeTemporaryName(b), "stranger");
    std::string error;
    EXPECT_FALSE(RepairCutExchange(a, b, error));
#ifdef _WIN32
    // The exchange made of renames cannot take the name either.
    EXPECT_FALSE(ExchangeFiles(a, b, error));
#endif
    EXPECT_EQ(ReadAll(a), "A");
    EXPECT_EQ(ReadAll(b), "B");
    EXPECT_EQ(ReadAll(ExchangeTemporaryName(b)), "stranger");
}

}  // namespace
}  // namespace krv
