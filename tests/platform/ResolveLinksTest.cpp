// The real file behind a company database's path: every link on the way followed, the
// last one too, even when the file it leads to is gone (a database moved aside by a turn
// that was cut short).
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/FileSystem.h"
#include "support/TempDir.h"

namespace krv {
namespace {

namespace fs = std::filesystem;

TEST(ResolveLinks, FollowsEveryLinkOnTheWay) {
    test::TempDir dir;
    const std::string root = fs::canonical(dir.path()).string() + "/";
    fs::create_directories(dir.path() / "real/datos");
    dir.write("real/datos/EMP.GDB", "db");
    fs::create_directory_symlink("real", dir.path() / "alias");
    fs::create_symlink("../real/datos/EMP.GDB", dir.path() / "alias/relative.GDB");
    fs::create_symlink(root + "real/datos/EMP.GDB", dir.path() / "absolute.GDB");
    fs::create_symlink("absolute.GDB", dir.path() / "chain.GDB");
    fs::create_symlink("real/datos/GONE.GDB", dir.path() / "dangling.GDB");
    fs::create_symlink("loop-b", dir.path() / "loop-a");
    fs::create_symlink("loop-a", dir.path() / "loop-b");

    struct Case {
        const char* path;
        std::string real;  // "" when it cannot be resolved
    };
    const Case cases[] = {
        {"real/datos/EMP.GDB", root + "real/datos/EMP.GDB"},
        {"alias/datos/EMP.GDB", root + "real/datos/EMP.GDB"},
        {"alias/relative.GDB", root + "real/datos/EMP.GDB"},
        {"real/./datos/../datos/EMP.GDB", root + "real/datos/EMP.GDB"},
        {"absolute.GDB", root + "real/datos/EMP.GDB"},
        {"chain.GDB", root + "real/datos/EMP.GDB"},
        {"dangling.GDB", root + "real/datos/GONE.GDB"},
        {"real/datos/MISSING.GDB", root + "real/datos/MISSING.GDB"},
        {"loop-a", ""},
        {"nowhere/EMP.GDB", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        std::string error;
        const std::optional<std::string> real = ResolveLinks(dir.folder() + c.path, error);
        EXPECT_EQ(real.value_or(""), c.real);
        EXPECT_EQ(error.empty(), !c.real.empty()) << error;
    }
}

}  // namespace
}  // namespace krv
