// A register as real installations keep it, rebuilt in one operator's run on the real
// server and the real database service: beside good companies, a row whose file was
// moved away, a database in a folder this program may not write (the service unit's
// sandbox, made here by a read-only bind mount in the test's own mount namespace), one
// reached through a link, one named by its server alias, the admin database, a file that
// two rows name, one that an administrator had shut down, a name in a single-byte
// character set and one company for two fiscal years. Every good company is rebuilt in
// that run, each bad one has its line and costs no stop, and nothing is left shut down,
// frozen or journaled.
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "Register.h"
#include "maintenance/rebuild/CompanyDatabase.h"
#include "maintenance/rebuild/CycleText.h"

namespace krv::test {
namespace {

namespace fs = std::filesystem;

// The lines that begin with the text.
int countStartingWith(const std::vector<std::string>& lines, const std::string& text) {
    int n = 0;
    for (const std::string& line : lines) {
        n += line.rfind(text, 0) == 0 ? 1 : 0;
    }
    return n;
}

// The line that begins with the text; empty when there is none.
std::string lineStartingWith(const std::vector<std::string>& lines, const std::string& text) {
    for (const std::string& line : lines) {
        if (line.rfind(text, 0) == 0) {
            return line;
        }
    }
    return {};
}

class CyclePreflightTest : public RegisterFixture {
protected:
    CyclePreflightTest() {
        install.write("gfixonline.Bat", "#!/bin/sh\nexit 0\n");
        fs::permissions(install.path() / "gfixonline.Bat", fs::perms::owner_all);
    }
    ~CyclePreflightTest() override {
        if (!readOnly_.empty()) {
            ::umount(readOnly_.c_str());
        }
        StartDatabaseService();
    }

    // A folder of the data folder the server can write.
    std::string serverSubfolder(const std::string& name) {
        const std::string folder = dir.folder() + name + "/";
        fs::create_directory(folder);
        fs::permissions(folder, fs::perms::all);
        return folder;
    }

    // Read-only for this process alone, as the service unit's sandbox makes a folder
    // outside its ReadWritePaths=: the server, outside this mount namespace, still
    // writes there.
    void readOnlyForThisProcess(const std::string& folder) {
        ASSERT_EQ(::unshare(CLONE_NEWNS), 0) << std::strerror(errno);
        ASSERT_EQ(::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr), 0)
            << std::strerror(errno);
        ASSERT_EQ(::mount(folder.c_str(), folder.c_str(), nullptr, MS_BIND, nullptr), 0)
            << std::strerror(errno);
        readOnly_ = folder;
        ASSERT_EQ(
            ::mount(nullptr, folder.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr), 0)
            << std::strerror(errno);
    }

    bool shutDown(const std::string& path) {
        return CompanyDatabase(client, ServerPassword()).Header(path).shutDown;
    }

    // The files of the folder whose names hold the text.
    static std::vector<std::string> filesHolding(const std::string& folder,
                                                 const std::string& text) {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder)) {
            const std::string name = entry.path().filename().string();
            if (name.find(text) != std::string::npos) {
                names.push_back(name);
            }
        }
        return names;
    }

    std::string readOnly_;
};

TEST_F(CyclePreflightTest, BadRowsAreRefusedBeforeAnyStopAndTheGoodOnesAreRebuilt) {
    createRegister(true);
    const std::string good = createCompanyDatabase("EMP1.GDB", 50);
    const std::string ro = serverSubfolder("ro");
    const std::string readOnlyDb = createCompanyDatabase("ro/EMP3.GDB", 5);
    const std::string real = serverSubfolder("real");
    const std::string linked = createCompanyDatabase("real/EMP4.GDB", 5);
    const std::string link = serverSubfolder("link") + "EMP4.GDB";
    fs::create_symlink("../real/EMP4.GDB", link);
    const std::string pena = createCompanyDatabase("EMP5.GDB", 5);
    const std::string year2019 = createCompanyDatabase("EMP6-2019.GDB", 5);
    const std::string year2020 = createCompanyDatabase("EMP6-2020.GDB", 5);
    const std::string closed = createCompanyDatabase("EMP10.GDB", 5);
    CompanyDatabase(client, ServerPassword()).Shutdown(closed);

    addCompany({1, "001", "BUENA", "2019", good, kRebuildOn});
    addCompany({2, "002", "SIN ARCHIVO", "2019", dir.folder() + "FALTA.GDB", kRebuildOn});
    addCompany({3, "003", "SOLO LECTURA", "2019", readOnlyDb, kRebuildOn});
    addCompany({4, "004", "ENLAZADA", "2019", link, kRebuildOn});
    addCompany({5, "005",
                "PE\xD1"
                "A Y ASOCIADOS",
                "2019", pena, kRebuildOn});
    addCompany({6, "006", "DOS ANOS", "2019", year2019, kRebuildOn});
    addCompany({7, "006", "DOS ANOS", "2020", year2020, kRebuildOn});
    addCompany({8, "008", "ADMINISTRACION", "2019", adminPath, kRebuildOn});
    addCompany({9, "009", "REPETIDA", "2019", good, kRebuildOn});
    addCompany({10, "010", "CERRADA", "2019", closed, kRebuildOn});
    addCompany({11, "011", "ALIAS", "2019", "empresa11", kRebuildOn});
    writeSettings(backupFolder);
    values.ManualRun = true;
    readOnlyForThisProcess(ro);

    const std::map<std::string, ino_t> before = {
        {good, inodeOf(good)},         {linked, inodeOf(linked)},
        {pena, inodeOf(pena)},         {year2019, inodeOf(year2019)},
        {year2020, inodeOf(year2020)}, {readOnlyDb, inodeOf(readOnlyDb)},
        {closed, inodeOf(closed)},     {adminPath, inodeOf(adminPath)}};

    datos().BeginRun();
    datos().RealizarBackupRestore();

    const std::vector<std::string> shown = activityMessages();
    const std::vector<std::string> runLog = runLogMessages(backupFolder);
    // Rebuilt: the good ones, the linked one through its link, both fiscal years.
    for (const std::string& path : {good, linked, pena, year2019, year2020}) {
        EXPECT_NE(inodeOf(path), before.at(path)) << path << " rebuilt";
        EXPECT_FALSE(shutDown(path)) << path;
    }
    EXPECT_TRUE(fs::is_symlink(link)) << "the link stays a link";
    EXPECT_EQ(filesHolding(real, "EMP4Copia-").size(), 1u) << "the copy beside the real file";
    EXPECT_EQ(filesHolding(dir.folder() + "link/", "Copia-"), std::vector<std::string>{});
    EXPECT_EQ(countStartingWith(shown, CycleText::kServiceStopped), 5)
        << "the service stopped only for the companies rebuilt";
    EXPECT_EQ(adminRows("SELECT COUNT(*) FROM EMPRESAS WHERE FECHAULTRESTORE IS NOT NULL"),
              std::vector<std::string>{"5"});

    // Refused before anything was stopped, each with its line in both logs.
    const std::string refused = CycleText::kNotRebuilt;
    const std::pair<std::string, std::string> refusals[] = {
        {"002 - SIN ARCHIVO: ", CycleText::kFileMissing},
        {"003 - SOLO LECTURA: ", CycleText::kFolderNotWritable},
        {"008 - ADMINISTRACION: ", CycleText::kAdminDatabase},
        {"009 - REPETIDA: ", CycleText::kNamedTwice},
        {"011 - ALIAS: ", CycleText::kNotAPath},
    };
    for (const auto& [company, why] : refusals) {
        const std::string line = lineStartingWith(shown, refused + company);
        EXPECT_EQ(line.rfind(refused + company + why, 0), 0u) << company << ": " << line;
        EXPECT_EQ(lineStartingWith(runLog, refused + company), line) << company;
    }
    EXPECT_NE(lineStartingWith(shown, refused + "003 - SOLO LECTURA: ").find("ReadWritePaths="),
              std::string::npos);
    for (const std::string& path : {readOnlyDb, adminPath}) {
        EXPECT_EQ(inodeOf(path), before.at(path)) << path;
        EXPECT_FALSE(shutDown(path)) << path;
    }
    // Left as the administrator left it.
    const std::string left = lineStartingWith(shown, CycleText::kAlreadyShutDown);
    EXPECT_EQ(
        left.rfind(std::string(CycleText::kAlreadyShutDown) + "010 - CERRADA " + closed + " (", 0),
        0u)
        << left;
    EXPECT_NE(left.find("full shutdown"), std::string::npos) << left;
    EXPECT_TRUE(shutDown(closed));
    EXPECT_EQ(inodeOf(closed), before.at(closed));

    EXPECT_EQ(datos().FailuresSinceRunBegan(), 6);
    EXPECT_TRUE(DatabaseServiceRuns());
    EXPECT_EQ(JournalsIn(install), std::vector<std::string>{});
    for (const std::string& folder : {dir.folder(), ro, real}) {
        EXPECT_EQ(filesHolding(folder, "Congelada-"), std::vector<std::string>{}) << folder;
        EXPECT_EQ(filesHolding(folder, "Restore-"), std::vector<std::string>{}) << folder;
        EXPECT_EQ(filesHolding(folder, ".krvbackup-"), std::vector<std::string>{}) << folder;
    }

    // The next run rebuilds the good ones again.
    clock.setLocal(2024, 5, 3, 15, 30, 7);
    const std::map<std::string, ino_t> rebuilt = {
        {good, inodeOf(good)}, {linked, inodeOf(linked)}, {year2020, inodeOf(year2020)}};
    datos().BeginRun();
    datos().RealizarBackupRestore();
    for (const auto& [path, inode] : rebuilt) {
        EXPECT_NE(inodeOf(path), inode) << path << " rebuilt again";
    }
    EXPECT_EQ(countStartingWith(activityMessages(), CycleText::kServiceStopped), 10);
    EXPECT_EQ(JournalsIn(install), std::vector<std::string>{});
}

// The server's databases.conf with an alias of the test's own, put back as it was when
// the test ends. The server reads the file again at each attachment. The tests hold the
// shared lock of the server, so no other test meets the alias.
class DatabasesConfAlias {
public:
    DatabasesConfAlias(const std::string& alias, const std::string& file) {
        std::ifstream in(kPath, std::ios::binary);
        original_.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        write(original_ + "\n" + alias + " = " + file + "\n");
    }
    ~DatabasesConfAlias() { write(original_); }
    DatabasesConfAlias(const DatabasesConfAlias&) = delete;
    DatabasesConfAlias& operator=(const DatabasesConfAlias&) = delete;

private:
    static void write(const std::string& text) {
        std::ofstream out(kPath, std::ios::binary | std::ios::trunc);
        out << text;
    }
    static constexpr const char* kPath = "/etc/firebird/3.0/databases.conf";
    std::string original_;
};

// RUTABD an alias of the server's databases.conf: the admin database is known by the
// server's word, so a row naming its file (or a link of another name to it) is refused
// before anything is stopped, while a good company is rebuilt in the same run.
TEST_F(CyclePreflightTest, TheAdminDatabaseReachedThroughAnAliasIsNeverRebuilt) {
    createRegister(true);
    const std::string good = createCompanyDatabase("EMP1.GDB", 5);
    const std::string link = serverSubfolder("link") + "EMPRESA2.GDB";
    fs::create_symlink(adminPath, link);
    addCompany({1, "001", "ADMINISTRACION", "2019", adminPath, kRebuildOn});
    addCompany({2, "002", "ENLACE A ADMINISTRACION", "2019", link, kRebuildOn});
    addCompany({3, "003", "BUENA", "2019", good, kRebuildOn});
    const std::string alias = "krvadmin" + std::to_string(::getpid());
    const DatabasesConfAlias conf(alias, adminPath);
    install.write("ADMINBD.inf", "SERVIDOR=localhost\r\nRUTABD=" + alias +
                                     "\r\nRUTABACKUP=" + backupFolder + "\r\n");
    values.ManualRun = true;
    const ino_t admin = inodeOf(adminPath);
    const ino_t before = inodeOf(good);

    datos().BeginRun();
    datos().RealizarBackupRestore();

    const std::vector<std::string> shown = activityMessages();
    for (const std::string company : {"001 - ADMINISTRACION", "002 - ENLACE A ADMINISTRACION"}) {
        const std::string line = lineStartingWith(shown, CycleText::kNotRebuilt + company + ": ");
        EXPECT_EQ(
            line.rfind(CycleText::kNotRebuilt + company + ": " + CycleText::kAdminDatabase, 0), 0u)
            << line;
        EXPECT_EQ(lineStartingWith(shown, CycleText::kServiceStopped + company), "")
            << "no stop for " << company;
    }
    EXPECT_EQ(countStartingWith(shown, CycleText::kServiceStopped), 1) << "BUENA's alone";
    EXPECT_NE(inodeOf(good), before) << "the good company is rebuilt through the alias";
    EXPECT_EQ(inodeOf(adminPath), admin);
    EXPECT_FALSE(shutDown(adminPath));
    EXPECT_EQ(filesHolding(dir.folder(), "ADMINCopia-"), std::vector<std::string>{});
    EXPECT_EQ(filesHolding(dir.folder() + "link/", "Copia-"), std::vector<std::string>{});
    EXPECT_EQ(filesHolding(backupFolder, "ADMIN-"), std::vector<std::string>{});
    EXPECT_EQ(filesHolding(backupFolder, "EMPRESA2-"), std::vector<std::string>{});
    EXPECT_TRUE(DatabaseServiceRuns());
    EXPECT_EQ(JournalsIn(install), std::vector<std::string>{});
}

// A file already at the name the freeze would give the database (a turn cut short in
// the same minute by an earlier version, an administrator's copy) is not the turn's:
// the turn ends before the database is shut down or a stand-in made, and the file is
// left as it was.
TEST_F(CyclePreflightTest, AFileAtTheFreezesNameIsLeftAloneAndTheTurnEnds) {
    createRegister(true);
    const std::string path = createCompanyDatabase("EMP1.GDB", 50);
    addCompany({1, "001", "BUENA", "2019", path, kRebuildOn});
    writeSettings(backupFolder);
    values.ManualRun = true;
    const std::string taken = dir.folder() + "EMP1Congelada-20240503-1430.GDB";
    { std::ofstream(taken) << "not the turn's"; }
    const ino_t before = inodeOf(path);

    datos().BeginRun();
    datos().RealizarBackupRestore();

    const std::vector<std::string> shown = activityMessages();
    bool told = false;
    for (const std::string& line : shown) {
        told = told || (line.find(taken + CycleText::kNameTaken) != std::string::npos);
    }
    EXPECT_TRUE(told) << ::testing::PrintToString(shown);
    std::ifstream left(taken);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(left), {}), "not the turn's");
    EXPECT_EQ(inodeOf(path), before);
    EXPECT_FALSE(shutDown(path));
    EXPECT_EQ(datos().FailuresSinceRunBegan(), 1);
    EXPECT_TRUE(DatabaseServiceRuns());
    EXPECT_EQ(JournalsIn(install), std::vector<std::string>{});
}

}  // namespace
}  // namespace krv::test
