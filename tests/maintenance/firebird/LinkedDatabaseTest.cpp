// A company whose ARCHIVO is a link to a database file of another name, on the real server
// and the real database service: the rebuild works on the file the link leads to and
// names its backups and former copies after it, and retention, the proofs and --check
// find them by the same name, so the copies do not pile up and the backups are pruned,
// proved and seen.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "Register.h"
#include "maintenance/pass/BackupNames.h"
#include "support/RunProgram.h"

namespace krv::test {
namespace {

namespace fs = std::filesystem;

class LinkedDatabaseTest : public RegisterFixture {
protected:
    LinkedDatabaseTest() {
        install.write("gfixonline.Bat", "#!/bin/sh\nexit 0\n");
        fs::permissions(install.path() / "gfixonline.Bat", fs::perms::owner_all);
    }
    ~LinkedDatabaseTest() override { StartDatabaseService(); }

    // The names in the folder that begin with the prefix, sorted.
    static std::vector<std::string> named(const std::string& folder, const std::string& prefix) {
        std::vector<std::string> names;
        if (!fs::exists(folder)) {
            return names;
        }
        for (const auto& entry : fs::directory_iterator(folder)) {
            const std::string name = entry.path().filename().string();
            if (name.rfind(prefix, 0) == 0) {
                names.push_back(name);
            }
        }
        std::sort(names.begin(), names.end());
        return names;
    }

    Finished run(const std::vector<std::string>& args, const std::vector<std::string>& env = {}) {
        return runProgram(KRV_EXECUTABLE, install, args, 0, std::chrono::milliseconds(0), env);
    }
};

TEST_F(LinkedDatabaseTest, FilesOfADatabaseReachedThroughALinkAreFoundByTheNameTheyWereMadeBy) {
    createRegister(true);
    const std::string real = createCompanyDatabase("CONTABILIDAD.GDB", 20);
    fs::create_directory(dir.path() / "enlaces");
    const std::string link = dir.folder() + "enlaces/EMP1.GDB";
    fs::create_symlink(real, link);
    // Backed up daily as well, so that --check looks for its newest backup.
    addCompany({1,
                "001",
                "ENLAZADA",
                "2019",
                link,
                {{"REALIZABACKUP", "\"S\""},
                 {"DIAMESBACKUP", "\"00\""},
                 {"HORABACKUP01", "\"12:45\""},
                 {"FECHAULTBACKUP", "CAST(\"TODAY\" AS DATE)"},
                 {"HORAULTBACKUP", "\"12:45\""},
                 {"REALIZARESTORE", "\"S\""}}});
    writeSettings(backupFolder);
    values.ManualRun = true;

    // Every step takes the names from the file the link leads to.
    const BackupNames::CompanyFiles files = BackupNames::CompanyFilesOf(link);
    EXPECT_EQ(files.namedAfter, real);
    EXPECT_EQ(files.namePart, "CONTABILIDAD");
    EXPECT_EQ(files.problem, "");

    // Two rebuilds, an hour apart.
    datos().BeginRun();
    datos().RealizarBackupRestore();
    clock.setLocal(2024, 5, 3, 15, 30, 7);
    datos().BeginRun();
    datos().RealizarBackupRestore();
    ASSERT_EQ(named(dir.folder(), "CONTABILIDADCopia-"),
              (std::vector<std::string>{"CONTABILIDADCopia-20240503-1430.GDB",
                                        "CONTABILIDADCopia-20240503-1530.GDB"}));
    ASSERT_EQ(named(backupFolder, "CONTABILIDAD-"),
              (std::vector<std::string>{"CONTABILIDAD-20240503-1430.GBK",
                                        "CONTABILIDAD-20240503-1530.GBK"}));
    EXPECT_TRUE(fs::is_symlink(link)) << "the link stays a link";
    EXPECT_EQ(named(dir.folder() + "enlaces/", "EMP1Copia-"), std::vector<std::string>{});

    // Retention: one former copy left, the older backup removed, the newer one (the one
    // the last rebuild restored, proved by it) kept.
    const std::vector<std::string> keep = {"KRV_KEEP_LAST=1", "KRV_KEEP_COPIES=1"};
    Finished f = run({"--prune"}, keep);
    EXPECT_EQ(f.status, 0) << f.out << f.err;
    EXPECT_NE(f.out.find("remove " + dir.folder() + "CONTABILIDADCopia-20240503-1430.GDB ("),
              std::string::npos)
        << f.out;
    EXPECT_NE(f.out.find("remove " + backupFolder + "CONTABILIDAD-20240503-1430.GBK ("),
              std::string::npos)
        << f.out;
    EXPECT_EQ(named(dir.folder(), "CONTABILIDADCopia-"),
              std::vector<std::string>{"CONTABILIDADCopia-20240503-1530.GDB"});
    EXPECT_EQ(named(backupFolder, "CONTABILIDAD-"),
              std::vector<std::string>{"CONTABILIDAD-20240503-1530.GBK"});
    const std::string newest = backupFolder + "CONTABILIDAD-20240503-1530.GBK";
    EXPECT_NE(
        f.out.find("keep " + newest + ": newest backup; newest proved backup; one of the last 1"),
        std::string::npos)
        << f.out;

    // The proofs find it as the company's newest backup.
    f = run({"--verify"});
    EXPECT_EQ(f.status, 0) << f.out << f.err;
    EXPECT_EQ(f.out.rfind("OK     " + newest + " (001 - ENLAZADA)\n", 0), 0u) << f.out;

    // --check sees it and its proof.
    f = run({"--check"});
    EXPECT_EQ(f.out.find("no backup file of"), std::string::npos) << f.out;
    EXPECT_NE(f.out.find("001 ENLAZADA: last backup proof "), std::string::npos) << f.out;
    EXPECT_EQ(f.out.find("newest backup not proved yet"), std::string::npos) << f.out;
}

// ARCHIVO whose links go round: no name can be given to its files. A rebuild refuses it
// before anything is stopped, and retention removes none of the files named after
// ARCHIVO itself and says why in both logs.
TEST_F(LinkedDatabaseTest, ALinkThatCannotBeFollowedHidesNoFileAndSaysWhy) {
    createRegister(true);
    fs::create_directory(dir.path() / "enlaces");
    const std::string link = dir.folder() + "enlaces/EMP1.GDB";
    fs::create_symlink(dir.folder() + "enlaces/EMP2.GDB", link);
    fs::create_symlink(link, dir.folder() + "enlaces/EMP2.GDB");
    addCompany({1, "001", "EN BUCLE", "2019", link, kRebuildOn});
    writeSettings(backupFolder);
    values.ManualRun = true;
    const BackupNames::CompanyFiles files = BackupNames::CompanyFilesOf(link);
    EXPECT_EQ(files.namedAfter, link);
    EXPECT_EQ(files.namePart, "EMP1");
    EXPECT_NE(files.problem, "");

    datos().BeginRun();
    datos().RealizarBackupRestore();
    const std::string refused = std::string(" No se reconstruye 001 - EN BUCLE: ") +
                                "no existe el archivo de la base de datos: " + link + " (";
    const std::vector<std::string> shown = activityMessages();
    EXPECT_TRUE(std::any_of(shown.begin(), shown.end(), [&refused](const std::string& line) {
        return line.rfind(refused, 0) == 0;
    })) << refused;

    fs::create_directories(backupFolder);
    for (const char* name : {"EMP1-20240101-1200.GBK", "EMP1-20240201-1200.GBK"}) {
        dir.write(std::string("Backups/") + name, name);
    }
    for (const char* name : {"EMP1Copia-20240101-0300.GDB", "EMP1Copia-20240201-0300.GDB"}) {
        dir.write(std::string("enlaces/") + name, name);
    }
    Finished f = run({"--prune"}, {"KRV_KEEP_LAST=1", "KRV_KEEP_COPIES=1"});
    EXPECT_EQ(f.status, 0) << f.out << f.err;
    EXPECT_NE(f.out.find("keep " + backupFolder +
                         "EMP1-20240101-1200.GBK: its database's links cannot be followed: " +
                         link + ": "),
              std::string::npos)
        << f.out;
    EXPECT_NE(f.out.find("keep " + dir.folder() +
                         "enlaces/EMP1Copia-20240101-0300.GDB: its "
                         "database's links cannot be followed: "),
              std::string::npos)
        << f.out;
    EXPECT_EQ(f.out.find("remove "), std::string::npos) << f.out;
    EXPECT_NE(f.err.find(" Retencion: no se pueden seguir los enlaces de la base de datos, no se "
                         "elimina ninguno de sus archivos: " +
                         link + ": "),
              std::string::npos)
        << f.err;
    EXPECT_EQ(named(backupFolder, "EMP1-").size(), 2u);
    EXPECT_EQ(named(dir.folder() + "enlaces/", "EMP1Copia-").size(), 2u);
}

}  // namespace
}  // namespace krv::test
