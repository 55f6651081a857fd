// Which names in ARCHIVO a rebuild takes as a file of this machine: a full path of its
// own system (on Windows a drive's, as the accounting system writes them), never a
// server's alias or a name relative to a working folder.
#include "maintenance/rebuild/RebuildPreflight.h"

#include <gtest/gtest.h>

#include "maintenance/rebuild/CycleText.h"
#include "support/TempDir.h"

namespace krv {
namespace {

TEST(RebuildPreflight, TakesAFullPathOfThisSystemAndRefusesAliasesAndRelativeNames) {
    test::TempDir dir;
    dir.write("ADMIN.GDB", "admin");
    dir.write("EMPRESA1.GDB", "empresa");
    RebuildPreflight preflight(dir.folder() + "ADMIN.GDB");

    // The temporary folder's own form: "/tmp/..." here, "C:\users\...\Temp\..." on Windows.
    const PreflightOutcome full = preflight.check(dir.folder() + "EMPRESA1.GDB");
    EXPECT_EQ(full.problem, "");
    EXPECT_NE(full.realPath, "");

    const std::string notAPath = CycleText::kNotAPath;
    for (const char* name : {"EMPRESA1", "EMPRESA1.GDB", "datos/EMPRESA1.GDB",
                             "datos\\EMPRESA1.GDB", "C:EMPRESA1.GDB", ""}) {
        const PreflightOutcome outcome = preflight.check(name);
        EXPECT_EQ(outcome.problem.rfind(notAPath, 0), 0u) << name << ": " << outcome.problem;
        EXPECT_EQ(outcome.realPath, "") << name;
    }
}

#ifdef _WIN32
TEST(RebuildPreflight, TakesTheDrivePathsOfWindowsInEitherSeparator) {
    test::TempDir dir;
    dir.write("EMPRESA1.GDB", "empresa");
    std::string backslashes = dir.path().string() + "\\EMPRESA1.GDB";
    ASSERT_EQ(backslashes[1], ':') << backslashes;
    std::string slashes = backslashes;
    for (char& c : slashes) {
        c = c == '\\' ? '/' : c;
    }
    for (const std::string& name : {backslashes, slashes}) {
        RebuildPreflight preflight("");
        EXPECT_EQ(preflight.check(name).problem, "") << name;
    }
}
#endif

}  // namespace
}  // namespace krv
