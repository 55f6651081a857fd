// Which names in ARCHIVO a rebuild takes as a file of this machine: a full path of its
// own system (on Windows a drive's, as the accounting system writes them), never a
// server's alias or a name relative to a working folder.
#include "maintenance/rebuild/RebuildPreflight.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <utility>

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

#ifndef _WIN32
// The admin database as its server names it: whatever path or link of whatever name a
// row gives, its file is refused; and when the server could not say which file it is,
// every row is, since none can be told apart from it.
TEST(RebuildPreflight, RefusesTheAdminDatabasesFileByWhateverNameAndEveryFileWhenItIsUnknown) {
    test::TempDir dir;
    dir.write("ADMIN.FDB", "admin");
    dir.write("EMPRESA1.GDB", "empresa");
    std::filesystem::create_directory(dir.path() / "enlaces");
    std::filesystem::create_symlink(dir.path() / "ADMIN.FDB", dir.path() / "enlaces/OTRA.GDB");
    std::filesystem::create_directory_symlink(dir.path(), dir.path() / "carpeta");

    RebuildPreflight preflight(dir.folder() + "ADMIN.FDB");
    const std::string admin = CycleText::kAdminDatabase;
    for (const std::string& name :
         {dir.folder() + "ADMIN.FDB", dir.folder() + "enlaces/OTRA.GDB",
          dir.folder() + "carpeta/ADMIN.FDB", dir.folder() + "enlaces/../ADMIN.FDB"}) {
        const PreflightOutcome outcome = preflight.check(name);
        EXPECT_EQ(outcome.problem.rfind(admin, 0), 0u) << name << ": " << outcome.problem;
    }
    EXPECT_EQ(preflight.check(dir.folder() + "EMPRESA1.GDB").problem, "");

    const std::string unknown = CycleText::kAdminUnknown;
    for (const auto& [file, why] :
         {std::pair<std::string, std::string>{"", "connection lost"}, {"", ""}}) {
        RebuildPreflight blind(file, why);
        const PreflightOutcome outcome = blind.check(dir.folder() + "EMPRESA1.GDB");
        EXPECT_EQ(outcome.problem.rfind(unknown, 0), 0u) << outcome.problem;
        EXPECT_NE(outcome.problem.find(why.empty() ? "MON$DATABASE_NAME" : why), std::string::npos)
            << outcome.problem;
        EXPECT_EQ(outcome.realPath, "");
    }
}
#endif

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
        RebuildPreflight preflight(dir.folder() + "ADMIN.GDB");
        EXPECT_EQ(preflight.check(name).problem, "") << name;
    }
}
#endif

}  // namespace
}  // namespace krv
