// `--restore` by the program itself on the real server: a company backed up three times
// with rows added between, restored as it was at a time between the second and the third
// beside its live database, which keeps its connection, stays online and whose service is
// never stopped; a backup cut in half, refused by its failed proof and, named with
// --file, failing to restore without leaving anything behind; and each bad input, one
// line and a non-zero exit with nothing created or changed.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "ProgramFixture.h"
#include "maintenance/rebuild/CompanyDatabase.h"
#include "maintenance/verify/VerifyState.h"
#include "platform/InstallationLock.h"

namespace krv::test {
namespace {

namespace fs = std::filesystem;

const std::map<std::string, std::string> kBackupDue{
    {"REALIZABACKUP", "\"S\""}, {"DIAMESBACKUP", "\"00\""}, {"HORABACKUP01", "\"12:45\""}};

class RestoreProgramTest : public ProgramFixture {
protected:
    Finished run(const std::vector<std::string>& args) {
        return runProgram(KRV_EXECUTABLE, install, args);
    }
    void execute(const std::string& path, const std::string& sql) {
        TDatabaseConnection connection(client);
        ConnectTo(connection, path);
        connection.Execute(sql, false);
    }
    // One backup by the backup pass, then named as made at `stamp` ("20261201-1000").
    std::string backUpAs(const std::string& stamp) {
        execute(adminPath, "UPDATE EMPRESAS SET FECHAULTBACKUP = NULL, HORAULTBACKUP = NULL");
        const std::vector<std::string> before = gbks();
        const Finished f = run({"--run-now"});
        EXPECT_EQ(f.status, 0) << f.out << f.err;
        for (const std::string& name : gbks()) {
            if (std::find(before.begin(), before.end(), name) == before.end()) {
                const std::string named = backupFolder + "EMP1-" + stamp + ".GBK";
                fs::rename(backupFolder + name, named);
                return named;
            }
        }
        ADD_FAILURE() << "no backup made";
        return {};
    }
    std::vector<std::string> gbks() const {
        std::vector<std::string> names;
        if (!fs::exists(backupFolder)) {
            return names;
        }
        for (const auto& entry : fs::directory_iterator(backupFolder)) {
            if (entry.path().extension() == ".GBK") {
                names.push_back(entry.path().filename().string());
            }
        }
        return names;
    }
    // Every file of the data folder (databases, backups, run logs) and of the
    // installation folder, with its size and time: what a refused restore must not change.
    std::string listing() const {
        std::ostringstream text;
        for (const fs::path& root : {dir.path(), install.path()}) {
            std::vector<std::string> lines;
            for (const auto& entry : fs::recursive_directory_iterator(root)) {
                std::string line = entry.path().string();
                // Reading the register writes the admin database's header.
                if (entry.is_regular_file() && entry.path().filename() != "ADMIN.GDB") {
                    line += " " + std::to_string(entry.file_size()) + " " +
                            std::to_string(entry.last_write_time().time_since_epoch().count());
                }
                // The program's own output files in the installation folder.
                if (line.find("stdout.txt") == std::string::npos &&
                    line.find("stderr.txt") == std::string::npos) {
                    lines.push_back(line);
                }
            }
            std::sort(lines.begin(), lines.end());
            for (const std::string& line : lines) {
                text << line << '\n';
            }
        }
        return text.str();
    }
    // The company, backed up at three times with 100 rows added after each: 200, 300, 400.
    std::string threeBackups() {
        createRegister(true);
        const std::string path = createCompanyDatabase("EMP1.GDB", 200);
        addCompany({1, "001", "EMPRESA UNO", "2019", path, kBackupDue});
        writeSettings(backupFolder);
        const char* stamps[] = {"20261201-1000", "20261202-1000", "20261203-1000"};
        int rows = 200;
        for (const char* stamp : stamps) {
            backUpAs(stamp);
            execute(path, "EXECUTE BLOCK AS DECLARE I INTEGER = " + std::to_string(rows) +
                              "; BEGIN WHILE (I < " + std::to_string(rows + 100) +
                              ") DO BEGIN INSERT INTO ASIENTOS VALUES (:I, \"nuevo\"); I = I + "
                              "1; END END");
            rows += 100;
        }
        return path;
    }
    static int lineCount(const std::string& text) {
        return static_cast<int>(std::count(text.begin(), text.end(), '\n'));
    }
};

TEST_F(RestoreProgramTest, AtATimeBetweenTwoBackupsTheEarlierIsRestoredBesideTheLiveDatabase) {
    const std::string live = threeBackups();
    ASSERT_EQ(companyRows(live), std::vector<std::string>{"500|499"});
    const pid_t guardian = guardianPid();

    // A user of the company works on throughout.
    TDatabaseConnection user(client);
    ConnectTo(user, live);
    EXPECT_EQ(RowsOf(user, "SELECT COUNT(*) FROM ASIENTOS"), std::vector<std::string>{"500"});

    const Finished f = run({"--restore", "001", "--at", "2026-12-02 23:59"});
    ASSERT_EQ(f.status, 0) << f.out << f.err;
    const std::string made = dir.folder() + "EMP1Recuperada-20261202-1000.GDB";
    EXPECT_NE(f.out.find("Backup:   " + backupFolder + "EMP1-20261202-1000.GBK\n"),
              std::string::npos)
        << f.out;
    EXPECT_NE(f.out.find("Its time: 2026-12-02 10:00\n"), std::string::npos) << f.out;
    // Renamed, the backups' own counts are not known: the restore alone is compared.
    const std::string table = "    ASIENTOS" + std::string(23, ' ') + " " + std::string(9, ' ') +
                              "- " + std::string(7, ' ') + "300\n";
    EXPECT_NE(f.out.find(table), std::string::npos) << f.out;
    EXPECT_NE(f.out.find("Restored: " + made + " (online;"), std::string::npos) << f.out;
    EXPECT_NE(f.out.find("Open it:  isql-fb -user SYSDBA localhost:" + made + "\n"),
              std::string::npos)
        << f.out;
    EXPECT_EQ(f.out.find("quillfern"), std::string::npos);
    EXPECT_EQ(f.out.find(getenv("ISC_PASSWORD") ? getenv("ISC_PASSWORD") : "-none-"),
              std::string::npos);

    // The second backup's rows, online; the live database and its user untouched.
    EXPECT_EQ(companyRows(made), std::vector<std::string>{"300|299"});
    EXPECT_EQ(headerAttributes(made).find("shutdown"), std::string::npos) << headerAttributes(made);
    EXPECT_EQ(RowsOf(user, "SELECT COUNT(*) FROM ASIENTOS"), std::vector<std::string>{"500"});
    EXPECT_EQ(headerAttributes(live).find("shutdown"), std::string::npos);
    EXPECT_EQ(guardianPid(), guardian);

    // The proof is kept as the proof of that backup, for --list and --check.
    const std::optional<VerifyRecord> proof =
        VerifyState::Find(VerifyState(VerifyStatePathIn(install.folder())).Read(),
                          backupFolder + "EMP1-20261202-1000.GBK");
    ASSERT_TRUE(proof.has_value());
    EXPECT_TRUE(proof->proved()) << proof->result << " " << proof->detail;

    // The run log has the section.
    bool logged = false;
    for (const auto& entry : fs::directory_iterator(backupFolder)) {
        if (entry.path().filename().string().rfind("Log Backup KRV ", 0) == 0) {
            std::ifstream in(entry.path(), std::ios::binary);
            std::ostringstream content;
            content << in.rdbuf();
            logged = logged || content.str().find(
                                   " Recuperacion terminada, base de datos en "
                                   "linea: 001 - EMPRESA UNO: " +
                                   made) != std::string::npos;
        }
    }
    EXPECT_TRUE(logged);
}

TEST_F(RestoreProgramTest, ABackupCutInHalfIsRefusedByItsProofAndNamedLeavesNothingBehind) {
    threeBackups();
    const std::string cut = backupFolder + "EMP1-20261204-1000.GBK";
    fs::copy_file(backupFolder + "EMP1-20261203-1000.GBK", cut);
    fs::resize_file(cut, fs::file_size(cut) / 2);

    Finished f = run({"--verify", cut});
    EXPECT_EQ(f.status, 1) << f.out << f.err;
    EXPECT_EQ(f.out.rfind("FAILED " + cut, 0), 0u) << f.out << f.err;

    std::string before = listing();
    f = run({"--restore", "001"});
    EXPECT_EQ(f.status, 1) << f.out << f.err;
    EXPECT_EQ(lineCount(f.err), 1) << f.err;
    EXPECT_NE(f.err.find("the backup " + cut + " is refused: its last proof failed ("),
              std::string::npos)
        << f.err;
    EXPECT_NE(f.err.find("; --file " + cut + " restores it anyway"), std::string::npos) << f.err;
    EXPECT_EQ(listing(), before);

    f = run({"--restore", "001", "--file", cut});
    EXPECT_EQ(f.status, 1) << f.out << f.err;
    EXPECT_NE(f.err.find("the restore of " + cut + " into " + dir.folder() +
                         "EMP1Recuperada-20261204-1000.GDB failed: "),
              std::string::npos)
        << f.err;
    EXPECT_FALSE(fs::exists(dir.folder() + "EMP1Recuperada-20261204-1000.GDB"));
    EXPECT_TRUE(filesStartingWith("EMP1Recuperada-").empty());
}

TEST_F(RestoreProgramTest, EachBadInputIsOneLineAndChangesNothing) {
    threeBackups();
    addCompany({2, "002", "DOS 2025", "2025", dir.folder() + "DOS25.GDB", {}});
    addCompany({3, "002", "DOS 2026", "2026", dir.folder() + "DOS26.GDB", {}});
    const std::string other = backupFolder + "OTRA-20261201-1000.GBK";
    fs::copy_file(backupFolder + "EMP1-20261201-1000.GBK", other);
    // A Recuperada file of the third backup is there already.
    const std::string there = dir.folder() + "EMP1Recuperada-20261203-1000.GDB";
    std::ofstream(there) << "not a database";

    struct Case {
        std::vector<std::string> args;
        const char* error;
        int lines;
    };
    const Case cases[] = {
        {{"--restore", "999"}, "no company of the register has the code 999", 1},
        {{"--restore", "002"}, "the code 002 has 2 rows (fiscal years); choose one with", 3},
        {{"--restore", "001", "--at", "2026-12-32 10:00"},
         "cannot read --at \"2026-12-32 10:00\"",
         1},
        {{"--restore", "001", "--at", "2999-01-01 00:00"},
         "--at \"2999-01-01 00:00\" is in the future",
         1},
        {{"--restore", "001", "--file", other}, " is not a backup of 001 - EMPRESA UNO", 1},
        {{"--restore", "001", "--file", backupFolder + "EMP1-20261209-1000.GBK"}, "no file ", 1},
        {{"--restore", "001", "--at", "2026-11-30 23:59"}, "no backup of 001 - EMPRESA UNO", 1},
        // No fetch program is set: the fetch fails, and says so in one line.
        {{"--restore", "001", "--at", "2026-11-30 23:59", "--from-offsite"},
         "the fetch from the off-site copy failed: ",
         1},
        {{"--restore", "001"}, "EMP1Recuperada-20261203-1000.GDB is there already", 1},
        {{"--restore", "001", "--in-place"}, "--in-place without a terminal needs --yes", 1},
    };
    for (const Case& c : cases) {
        const std::string before = listing();
        const Finished f = run(c.args);
        EXPECT_NE(f.status, 0) << c.args.back() << ": " << f.out << f.err;
        EXPECT_EQ(lineCount(f.err), c.lines) << c.args.back() << ": " << f.err;
        EXPECT_NE(f.err.find(c.error), std::string::npos) << c.args.back() << ": " << f.err;
        EXPECT_EQ(listing(), before) << c.args.back();
    }
}

TEST_F(RestoreProgramTest, ARunInProgressOrADatabaseShutDownByHandIsRefusedAndChangesNothing) {
    const std::string live = threeBackups();
    std::string before = listing();
    {
        // A run holds the installation's lock.
        std::string error;
        const std::optional<InstallationLock> held =
            InstallationLock::TryAcquire(install.folder() + "krvbackup.lock", error);
        ASSERT_TRUE(held.has_value()) << error;
        const Finished f = run({"--restore", "001", "--at", "2026-12-02 10:00"});
        EXPECT_EQ(f.status, 1) << f.out << f.err;
        EXPECT_EQ(f.err, "krvbackup: another run is in progress in this installation\n");
        EXPECT_EQ(listing(), before);
    }

    // Shut down by an administrator: the rebuild's checks leave it as it is, before any
    // restore.
    CompanyDatabase(client, ServerPassword()).Shutdown(live);
    before = listing();
    const Finished f = run({"--restore", "001", "--in-place", "--yes"});
    EXPECT_EQ(f.status, 1) << f.out << f.err;
    EXPECT_EQ(lineCount(f.err), 1) << f.err;
    EXPECT_EQ(f.err.rfind("krvbackup: not restored in place: ", 0), 0u) << f.err;
    EXPECT_NE(f.err.find("shutdown"), std::string::npos) << f.err;
    EXPECT_NE(f.out.find("the former database stays as " + dir.folder() + "EMP1Copia-"),
              std::string::npos)
        << f.out;
    EXPECT_EQ(listing(), before);
    EXPECT_NE(headerAttributes(live).find("full shutdown"), std::string::npos);
    CompanyDatabase(client, ServerPassword()).BringOnline(live);
}

TEST_F(RestoreProgramTest,
       OnATerminalInPlaceSaysWhatIsLostThenAsksAndAnythingButYesChangesNothing) {
    threeBackups();
    const std::string before = listing();
    // `script` gives the program a terminal; what it reads there is the answer.
    const std::string output = install.folder() + "terminal.txt";
    const std::string command = "printf 'no\\n' | (cd '" + install.folder() + "' && script -qec '" +
                                KRV_EXECUTABLE + " --restore 001 --in-place' /dev/null) > '" +
                                output + "' 2>&1";
    const int status = std::system(command.c_str());
    EXPECT_NE(status, 0);
    const std::string said = install.read("terminal.txt");
    const std::size_t lost = said.find(
        "Every write committed after 2026-12-03 10:00 is lost from "
        "the database; the former database stays as " +
        dir.folder() + "EMP1Copia-");
    const std::size_t asked = said.find("Type yes to go on: ");
    const std::size_t refused = said.find("krvbackup: not confirmed; nothing was changed");
    EXPECT_NE(lost, std::string::npos) << said;
    EXPECT_NE(asked, std::string::npos) << said;
    EXPECT_NE(refused, std::string::npos) << said;
    EXPECT_LT(lost, asked);
    EXPECT_LT(asked, refused);
    fs::remove(output);
    EXPECT_EQ(listing(), before);
}

// In place, by the program: this company's user is shut out, another company's user
// never notices, the database holds the backup's rows and the former one, kept as the
// Copia file, every later write; the service is never stopped and the check is content.
TEST_F(RestoreProgramTest, InPlaceWithYesPutsTheBackupAtThePathAndKeepsTheLaterWritesInTheCopia) {
    const std::string live = threeBackups();
    const std::string other = createCompanyDatabase("EMP2.GDB", 50);
    addCompany({2, "002", "EMPRESA DOS", "2019", other, {}});
    const pid_t guardian = guardianPid();

    TDatabaseConnection mine(client);
    ConnectTo(mine, live);
    EXPECT_EQ(RowsOf(mine, "SELECT COUNT(*) FROM ASIENTOS"), std::vector<std::string>{"500"});
    TDatabaseConnection theirs(client);
    ConnectTo(theirs, other);
    theirs.Execute("INSERT INTO ASIENTOS VALUES (1000, 'antes')", false);

    const Finished f = run({"--restore", "001", "--at", "2026-12-02 23:59", "--in-place", "--yes"});
    ASSERT_EQ(f.status, 0) << f.out << f.err;
    EXPECT_NE(f.out.find("Every write committed after 2026-12-02 10:00 is lost"), std::string::npos)
        << f.out;
    EXPECT_NE(f.out.find("In place: " + live + " now holds the backup "), std::string::npos)
        << f.out;

    // The other company's user goes on as if nothing happened; this one's is shut out.
    EXPECT_NO_THROW(theirs.Execute("INSERT INTO ASIENTOS VALUES (1001, 'despues')", false));
    EXPECT_EQ(RowsOf(theirs, "SELECT COUNT(*) FROM ASIENTOS"), std::vector<std::string>{"52"});
    EXPECT_ANY_THROW(RowsOf(mine, "SELECT COUNT(*) FROM ASIENTOS"));

    EXPECT_EQ(companyRows(live), std::vector<std::string>{"300|299"});
    EXPECT_EQ(headerAttributes(live).find("shutdown"), std::string::npos) << headerAttributes(live);
    std::vector<std::string> copies;
    for (const auto& entry : fs::directory_iterator(dir.path())) {
        const std::string name = entry.path().filename().string();
        if (name.rfind("EMP1Copia-", 0) == 0) {
            copies.push_back(entry.path().string());
        }
        EXPECT_EQ(name.find("Restore-"), std::string::npos) << name;
        EXPECT_EQ(name.find("Congelada-"), std::string::npos) << name;
    }
    ASSERT_EQ(copies.size(), 1u);
    EXPECT_NE(f.out.find("Former:   " + copies[0] + "\n"), std::string::npos) << f.out;
    EXPECT_EQ(companyRows(copies[0]), std::vector<std::string>{"500|499"});
    EXPECT_EQ(guardianPid(), guardian);
    for (const auto& entry : fs::directory_iterator(install.path())) {
        EXPECT_NE(entry.path().extension(), ".journal") << entry.path();
    }

    // Nothing for the monitoring to complain of: no journal, nothing shut down.
    const Finished check = run({"--check"});
    EXPECT_EQ(check.out.find("CRITICAL"), std::string::npos) << check.out;
    EXPECT_EQ(check.out.find("interrupted"), std::string::npos) << check.out;
}

}  // namespace
}  // namespace krv::test
