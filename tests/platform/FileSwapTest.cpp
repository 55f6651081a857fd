// The rename of the swap and of the recovery, on the real disk, on both of its paths: the
// system's no-replace rename, and the link-then-unlink fallback that a file system
// without the no-replace flag gets.
#include "platform/FileSystem.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "support/TempDir.h"

namespace {
// Set while a test plays a file system without the no-replace flag.
bool refuseRenameFlags = false;
int renameCalls = 0;
}  // namespace

// This program's renameat2 is found before the C library's, from the core library's code
// too: it answers EINVAL, as such a file system does, or hands the call to the kernel.
extern "C" int renameat2(int fromFolder, const char* from, int toFolder, const char* to,
                         unsigned int flags) noexcept {
    ++renameCalls;
    if (refuseRenameFlags) {
        errno = EINVAL;
        return -1;
    }
    return static_cast<int>(::syscall(SYS_renameat2, fromFolder, from, toFolder, to, flags));
}

namespace krv {
namespace {

using test::TempDir;

ino_t inodeOf(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 ? info.st_ino : 0;
}

int entriesIn(const std::filesystem::path& folder) {
    int entries = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder)) {
        ++entries;
    }
    return entries;
}

struct RenamePath {
    const char* name;
    bool flagRefused;
};

void PrintTo(const RenamePath& path, std::ostream* out) {
    *out << path.name;
}

class RenameNoReplaceTest : public ::testing::TestWithParam<RenamePath> {
protected:
    RenameNoReplaceTest() {
        refuseRenameFlags = GetParam().flagRefused;
        renameCalls = 0;
    }
    ~RenameNoReplaceTest() override { refuseRenameFlags = false; }

    TempDir dir;
    const std::string database = dir.folder() + "EMP1.GDB";
    const std::string copy = dir.folder() + "EMP1Copia-20240503-1430.GDB";
};

TEST_P(RenameNoReplaceTest, OntoAFreeNameMovesTheFile) {
    dir.write("EMP1.GDB", "base de datos");
    const ino_t before = inodeOf(database);
    std::string error;
    EXPECT_TRUE(RenameNoReplace(database, copy, error)) << error;
    EXPECT_EQ(renameCalls, 1);
    EXPECT_FALSE(dir.exists("EMP1.GDB"));
    EXPECT_EQ(inodeOf(copy), before);
    EXPECT_EQ(entriesIn(dir.path()), 1);
}

TEST_P(RenameNoReplaceTest, OntoAnExistingFileFailsAndLeavesBothFiles) {
    dir.write("EMP1.GDB", "base de datos");
    dir.write("EMP1Copia-20240503-1430.GDB", "copia anterior");
    const ino_t databaseBefore = inodeOf(database);
    const ino_t copyBefore = inodeOf(copy);
    std::string error;
    EXPECT_FALSE(RenameNoReplace(database, copy, error));
    EXPECT_EQ(renameCalls, 1);
    EXPECT_EQ(error, database + " -> " + copy + ": " + std::strerror(EEXIST));
    EXPECT_EQ(inodeOf(database), databaseBefore);
    EXPECT_EQ(inodeOf(copy), copyBefore);
    EXPECT_EQ(dir.read("EMP1.GDB"), "base de datos");
    EXPECT_EQ(dir.read("EMP1Copia-20240503-1430.GDB"), "copia anterior");
    EXPECT_EQ(entriesIn(dir.path()), 2);
}

INSTANTIATE_TEST_SUITE_P(FileSwap, RenameNoReplaceTest,
                         ::testing::Values(RenamePath{"NoReplaceFlag", false},
                                           RenamePath{"LinkThenUnlink", true}),
                         [](const auto& instance) { return std::string(instance.param.name); });

// The check before a rebuild's first stop: a folder whose file system exchanges two files
// in one step, and one that cannot; either way the probe's own files are gone after it.
TEST(SwapFolderProbe, TellsWhetherTheFolderCanExchange) {
    for (const bool refused : {false, true}) {
        SCOPED_TRACE(refused ? "without the exchange flag" : "with it");
        TempDir dir;
        refuseRenameFlags = refused;
        std::string error;
        const SwapSupport support = ProbeSwapFolder(dir.folder(), error);
        refuseRenameFlags = false;
        EXPECT_EQ(support, refused ? SwapSupport::NoExchange : SwapSupport::Yes) << error;
        EXPECT_EQ(error.empty(), !refused) << error;
        EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
    }
}

TEST(SwapFolderProbe, AFolderThatIsNotThereIsNotWritable) {
    TempDir dir;
    std::string error;
    EXPECT_EQ(ProbeSwapFolder(dir.folder() + "missing/", error), SwapSupport::NotWritable);
    EXPECT_NE(error.find("missing"), std::string::npos) << error;
}

}  // namespace
}  // namespace krv
