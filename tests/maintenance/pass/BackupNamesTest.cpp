// Names of backup, restore and copy files.
#include "maintenance/pass/BackupNames.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "support/TempDir.h"

namespace krv {
namespace {

using namespace BackupNames;

// Fills only the five fields the file names use, so a case reads as a date and time: at(2024, 1,
// 2, 2, 6) stands for 2024-01-02 02:06.
LocalDateTime at(int y, int mo, int d, int h, int mi) {
    LocalDateTime t;
    t.year = y;
    t.month = mo;
    t.day = d;
    t.hour = h;
    t.minute = mi;
    return t;
}

// The folder is stripped at either slash or backslash, and only the last extension goes. Dots in a
// folder or earlier in the name stay, so "/datos/a.b/emp.x.gdb" gives "emp.x". An empty stem, a
// name without an extension and an empty path all give "".
TEST(BackupNames, NamePart) {
    const std::pair<std::string, std::string> cases[] = {
        {"/datos/EMPRESA1.GDB", "EMPRESA1"},
        {"C:\\Datos\\Emp01.gdb", "Emp01"},
        {"/datos/a.b/emp.x.gdb", "emp.x"},
        {"EMPRESA1.GDB", "EMPRESA1"},
        {"/datos/.GDB", ""},
        {"/d/ab", ""},
        {"abcd", ""},
        {"", ""},
    };
    for (const auto& [path, expected] : cases) {
        EXPECT_EQ(NamePart(path), expected) << path;
    }
}

// The folder is prefixed as given, then the name, then the stamp with every field zero-padded:
// 2024-01-02 02:06 becomes "-20240102-0206.GBK". An empty name still yields a file name that
// starts at the dash.
TEST(BackupNames, BackupFileForm) {
    EXPECT_EQ(BackupFile("/copias/", "Emp01", at(2024, 1, 2, 2, 6)),
              "/copias/Emp01-20240102-0206.GBK");
    EXPECT_EQ(BackupFile("/copias/", "", at(2024, 12, 31, 23, 59)), "/copias/-20241231-2359.GBK");
}

// When the plain name exists, "-2" and then "-3" are put before ".GBK"; each step here is checked
// against the file the previous step created.
TEST(BackupNames, FreeBackupFileNeverNamesAnExistingFile) {
    test::TempDir dir;
    const LocalDateTime t = at(2024, 1, 2, 2, 6);
    EXPECT_EQ(FreeBackupFile(dir.folder(), "Emp01", t), dir.folder() + "Emp01-20240102-0206.GBK");
    dir.write("Emp01-20240102-0206.GBK", "first");
    EXPECT_EQ(FreeBackupFile(dir.folder(), "Emp01", t), dir.folder() + "Emp01-20240102-0206-2.GBK");
    dir.write("Emp01-20240102-0206-2.GBK", "second");
    EXPECT_EQ(FreeBackupFile(dir.folder(), "Emp01", t), dir.folder() + "Emp01-20240102-0206-3.GBK");
}

// Both names land in the database's own folder, built from the upper-cased stem plus "Restore" or
// "Copia", the stamp and ".GDB". For example, "/Datos/Emp01.gdb" gives
// "/Datos/EMP01Restore-20240102-0205.GDB", and "emp.gdb.old" still yields the stem EMP.
TEST(BackupNames, RebuildFilesLandInTheDatabaseFolder) {
    const LocalDateTime t = at(2024, 1, 2, 2, 5);
    struct Case {
        std::string path;
        std::string restore;
        std::string copy;
    };
    const Case cases[] = {
        {"/Datos/Emp01.gdb", "/Datos/EMP01Restore-20240102-0205.GDB",
         "/Datos/EMP01Copia-20240102-0205.GDB"},
        {"/datos.gdb/x/emp.GDB", "/datos.gdb/x/EMPRestore-20240102-0205.GDB",
         "/datos.gdb/x/EMPCopia-20240102-0205.GDB"},
        {"/d/emp.gdb.old", "/d/EMPRestore-20240102-0205.GDB", "/d/EMPCopia-20240102-0205.GDB"},
    };
    for (const Case& c : cases) {
        const auto names = RebuildFiles(c.path, t);
        ASSERT_TRUE(names.has_value()) << c.path;
        EXPECT_EQ(names->restoreFile, c.restore);
        EXPECT_EQ(names->copyFile, c.copy);
    }
    // A ".fdb" file gives no names, even inside a folder called "datos.gdb": only the file's own
    // name decides.
    EXPECT_FALSE(RebuildFiles("/datos/emp.fdb", t).has_value());
    EXPECT_FALSE(RebuildFiles("/datos.gdb/emp.fdb", t).has_value());
}

// The file a backup is restored into beside the database: the rebuild's base and the
// backup's own stamp.
TEST(BackupNames, RecoveredFileLandsBesideTheDatabaseWithTheBackupsStamp) {
    // Unlike RebuildFiles, the stamp is the backup's moment, 2026-11-30 23:05, and not the time of
    // the run. Backslash paths keep their separators in the result.
    const LocalDateTime backup = at(2026, 11, 30, 23, 5);
    const std::pair<std::string, std::string> cases[] = {
        {"/Datos/Emp01.gdb", "/Datos/EMP01Recuperada-20261130-2305.GDB"},
        {"/datos.gdb/x/emp.GDB", "/datos.gdb/x/EMPRecuperada-20261130-2305.GDB"},
        {"/d/emp.gdb.old", "/d/EMPRecuperada-20261130-2305.GDB"},
        {"C:\\Datos\\Emp01.GDB", "C:\\Datos\\EMP01Recuperada-20261130-2305.GDB"},
    };
    for (const auto& [path, recovered] : cases) {
        EXPECT_EQ(RecoveredFile(path, backup).value_or("none"), recovered) << path;
    }
    EXPECT_FALSE(RecoveredFile("/datos/emp.fdb", backup).has_value());
}

#ifndef _WIN32
// The file a company's files are named after: ARCHIVO's links followed wherever they are
// and whatever the file is called; ARCHIVO as it stands, with why, when they cannot be.
TEST(BackupNames, CompanyFilesAreNamedAfterTheFileArchivoLeadsTo) {
    // The tree gives one real file, a link to it, a folder reached through a link, a link to a
    // deleted file and a pair of links pointing at each other.
    test::TempDir dir;
    std::filesystem::create_directory(dir.path() / "datos");
    dir.write("datos/CONTABILIDAD.GDB", "db");
    std::filesystem::create_directory(dir.path() / "enlaces");
    std::filesystem::create_symlink(dir.path() / "datos/CONTABILIDAD.GDB",
                                    dir.path() / "enlaces/EMP1.GDB");
    std::filesystem::create_directory_symlink(dir.path() / "datos", dir.path() / "carpeta");
    std::filesystem::create_symlink(dir.path() / "datos/BORRADA.GDB",
                                    dir.path() / "enlaces/EMP2.GDB");
    // A.GDB and B.GDB point at each other, so following either one never reaches a file.
    std::filesystem::create_symlink(dir.path() / "enlaces/B.GDB", dir.path() / "enlaces/A.GDB");
    std::filesystem::create_symlink(dir.path() / "enlaces/A.GDB", dir.path() / "enlaces/B.GDB");
    const std::string real = dir.folder() + "datos/CONTABILIDAD.GDB";
    struct Case {
        std::string archivo;
        std::string namedAfter;
        std::string namePart;
        bool problem;
    };
    const Case cases[] = {
        {real, real, "CONTABILIDAD", false},
        {dir.folder() + "enlaces/EMP1.GDB", real, "CONTABILIDAD", false},
        {dir.folder() + "carpeta/CONTABILIDAD.GDB", real, "CONTABILIDAD", false},
        // A link whose file is gone names where that file was.
        {dir.folder() + "enlaces/EMP2.GDB", dir.folder() + "datos/BORRADA.GDB", "BORRADA", false},
        // Links that go round: ARCHIVO's own name, and why.
        {dir.folder() + "enlaces/A.GDB", dir.folder() + "enlaces/A.GDB", "A", true},
        // A server's alias is named as it stands.
        {"empresa1.gdb", "empresa1.gdb", "empresa1", false},
    };
    for (const Case& c : cases) {
        const CompanyFiles files = CompanyFilesOf(c.archivo);
        EXPECT_EQ(files.namedAfter, c.namedAfter) << c.archivo;
        EXPECT_EQ(files.namePart, c.namePart) << c.archivo;
        // Only the looping links report a problem; a dangling link and a bare alias name are
        // resolved without one.
        EXPECT_EQ(!files.problem.empty(), c.problem) << c.archivo << ": " << files.problem;
    }
}
#endif

}  // namespace
}  // namespace krv
