// Starting the installation's batch file on the real disk: a script with and without a
// "#!" line runs with the restored file as its argument; every other file of that name
// is reported, with why, and never taken for a missing one.
#include "maintenance/rebuild/BatchFile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "support/TempDir.h"

namespace krv {
namespace {

using test::TempDir;
namespace fs = std::filesystem;

// The argument, with a space, as the cycle passes it.
const std::string kRestoreFile = "/srv/datos krv/EMP1Restore-20240503-1430.GDB";

// Writes what it was started as and with, from the folder it runs in, and ends with 3.
const std::string kScriptBody = "printf '%s|%s' \"$0\" \"$1\" > ran.txt\nexit 3\n";

enum class Kind { Script, Directory, Fifo, BrokenLink, Nothing };

struct BatchCase {
    const char* name;
    Kind kind;
    std::string content;  // of a script
    fs::perms mode;       // of a script
    // Expected: started, or missing, or not run with this reason.
    bool started;
    bool missing;
    std::string whyNotRun;
};

void PrintTo(const BatchCase& batchCase, std::ostream* out) {
    *out << batchCase.name;
}

constexpr fs::perms kRunnable = fs::perms::owner_all;
constexpr fs::perms kNotRunnable =
    fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read;

const BatchCase kCases[] = {
    {"ScriptWithShebang", Kind::Script, "#!/bin/sh\n" + kScriptBody, kRunnable, true, false, ""},
    {"ScriptWithoutShebang", Kind::Script, kScriptBody, kRunnable, true, false, ""},
    {"NotExecutable", Kind::Script, "#!/bin/sh\n" + kScriptBody, kNotRunnable, false, false,
     ProgramFileText::kNotExecutable},
    {"ShebangNamesAMissingInterpreter", Kind::Script, "#!/nonexistent/krv-shell\n" + kScriptBody,
     kRunnable, false, false, BatchFileText::kInterpreterMissing},
    {"DirectoryInItsPlace", Kind::Directory, "", {}, false, false, ProgramFileText::kDirectory},
    {"FifoInItsPlace", Kind::Fifo, "", {}, false, false, ProgramFileText::kNotRegularFile},
    {"LinkToAMissingFile", Kind::BrokenLink, "", {}, false, false, ProgramFileText::kBrokenLink},
    {"Missing", Kind::Nothing, "", {}, false, true, ""},
    // Root runs nothing that someone else could have written.
    {"GroupWritable", Kind::Script, "#!/bin/sh\n" + kScriptBody, fs::perms(0775), false, false,
     ProgramFileText::kWritableByOthers},
    {"WorldWritable", Kind::Script, "#!/bin/sh\n" + kScriptBody, fs::perms(0757), false, false,
     ProgramFileText::kWritableByOthers},
};

class BatchFileTest : public ::testing::TestWithParam<BatchCase> {
protected:
    BatchFileTest() {
        const BatchCase& batchCase = GetParam();
        const fs::path file = dir.path() / kBatchFileName;
        switch (batchCase.kind) {
            case Kind::Script:
                dir.write(kBatchFileName, batchCase.content);
                fs::permissions(file, batchCase.mode);
                break;
            case Kind::Directory:
                fs::create_directory(file);
                break;
            case Kind::Fifo:
                EXPECT_EQ(::mkfifo(file.c_str(), 0700), 0);
                break;
            case Kind::BrokenLink:
                fs::create_symlink(dir.path() / "gone.sh", file);
                break;
            case Kind::Nothing:
                break;
        }
    }

    TempDir dir;
};

TEST_P(BatchFileTest, StartsARunnableFileAndSaysWhyOfAnyOther) {
    const BatchCase& expected = GetParam();

    BatchFileStart start = BatchFile::Start(dir.path().string(), kRestoreFile);

    EXPECT_EQ(start.batch.has_value(), expected.started);
    EXPECT_EQ(start.missing, expected.missing);
    const std::string path = (dir.path() / kBatchFileName).string();
    // A refusal of a file others could write names the file in its fix.
    const bool namesFile = expected.whyNotRun == ProgramFileText::kWritableByOthers;
    EXPECT_EQ(start.whyNotRun, expected.whyNotRun + (namesFile ? path : ""));
    if (start.batch) {
        EXPECT_EQ(start.batch->WaitAtMost(std::chrono::minutes(1)), std::optional<int>(3));
        EXPECT_EQ(dir.read("ran.txt"), std::string("./") + kBatchFileName + "|" + kRestoreFile);
    } else {
        EXPECT_FALSE(dir.exists("ran.txt"));
    }
}

INSTANTIATE_TEST_SUITE_P(Kinds, BatchFileTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<BatchCase>& instance) {
                             return std::string(instance.param.name);
                         });

}  // namespace
}  // namespace krv
