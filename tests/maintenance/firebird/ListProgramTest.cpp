// `krvbackup --list` as the program itself runs it on the real server: a company backed
// up three times with rows added between, two of the backups proved by `--verify`; the
// list shows the three newest first with what is known of each proof, the JSON is read by
// a JSON parser, a list made while another process holds the installation lock works and
// changes no file of the installation or the backup folder, and a refused state file
// leaves the list whole but fails the command.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>

#include "ProgramFixture.h"
#include "platform/InstallationLock.h"
#include "support/TempDir.h"

namespace krv::test {
namespace {

namespace fs = std::filesystem;

const std::map<std::string, std::string> kNeverBackedUp{
    {"REALIZABACKUP", "\"S\""}, {"DIAMESBACKUP", "\"00\""}, {"HORABACKUP01", "\"12:45\""}};

class ListProgramTest : public ProgramFixture {
protected:
    Finished run(const std::vector<std::string>& args) {
        return runProgram(KRV_EXECUTABLE, install, args);
    }
    std::set<std::string> backupNames() const {
        std::set<std::string> names;
        if (!fs::exists(backupFolder)) {
            return names;  // made by the first run
        }
        for (const auto& entry : fs::directory_iterator(backupFolder)) {
            if (entry.path().extension() == ".GBK") {
                names.insert(entry.path().filename().string());
            }
        }
        return names;
    }
    // One more backup of the company through a run; its file's name.
    std::string backUp() {
        const std::set<std::string> before = backupNames();
        {
            TDatabaseConnection connection(client);
            ConnectTo(connection, adminPath);
            connection.Execute("UPDATE EMPRESAS SET FECHAULTBACKUP = NULL, HORAULTBACKUP = NULL",
                               false);
        }
        const Finished f = run({"--run-now"});
        EXPECT_EQ(f.status, 0) << f.out << f.err;
        for (const std::string& name : backupNames()) {
            if (before.count(name) == 0) {
                return name;
            }
        }
        ADD_FAILURE() << "no new backup";
        return {};
    }
    void addRows(const std::string& database, int from, int count) {
        TDatabaseConnection connection(client);
        ConnectTo(connection, database);
        connection.Execute("EXECUTE BLOCK AS DECLARE I INTEGER = " + std::to_string(from) +
                               "; BEGIN WHILE (I < " + std::to_string(from + count) +
                               ") DO BEGIN INSERT INTO ASIENTOS VALUES (:I, \"nuevo\"); I = I + "
                               "1; END END",
                           false);
    }
    // Every file below the folders (and the folders themselves) with its size and time of
    // last change; but for the program's output, which runProgram keeps there.
    static std::map<std::string, std::string> snapshot(const std::vector<std::string>& folders) {
        std::map<std::string, std::string> files;
        const auto add = [&files](const fs::path& path) {
            std::error_code ignored;
            const std::string name = path.filename().string();
            if (name == "stdout.txt" || name == "stderr.txt") {
                return;
            }
            const auto size = fs::is_regular_file(path, ignored) ? fs::file_size(path, ignored) : 0;
            files[path.string()] =
                std::to_string(size) + "@" +
                std::to_string(fs::last_write_time(path, ignored).time_since_epoch().count());
        };
        for (const std::string& folder : folders) {
            add(folder);
            for (const auto& entry : fs::recursive_directory_iterator(folder)) {
                add(entry.path());
            }
        }
        return files;
    }
};

TEST_F(ListProgramTest,
       ThreeBackupsNewestFirstWithTheirProofsAsTextAndJsonAlsoWhileARunHoldsTheLock) {
    createRegister(true);
    const std::string database = createCompanyDatabase("UNO.GDB", 200);
    addCompany({1, "001", "UNO", "2019", database, kNeverBackedUp});
    // Another company, never backed up, whose files' name begins with this one's.
    addCompany({2,
                "0010",
                "OTRA",
                "2019",
                createCompanyDatabase("UNOS.GDB", 5),
                {{"REALIZABACKUP", "\"N\""}, {"REALIZARESTORE", "\"N\""}}});
    writeSettings(backupFolder);

    const std::string first = backUp();
    std::ofstream(backupFolder + "UNOS-20240101-0000.GBK").put('x');
    addRows(database, 200, 10);
    const std::string second = backUp();
    addRows(database, 210, 10);
    const std::string third = backUp();
    ASSERT_FALSE(first.empty() || second.empty() || third.empty());

    Finished f = run({"--verify", backupFolder + first});
    ASSERT_EQ(f.status, 0) << f.out << f.err;
    f = run({"--verify", backupFolder + third});
    ASSERT_EQ(f.status, 0) << f.out << f.err;

    f = run({"--list", "001"});
    ASSERT_EQ(f.status, 0) << f.out << f.err;
    EXPECT_EQ(f.err, "");
    const std::size_t atThird = f.out.find("  " + third + "\n      proof     proved on ");
    const std::size_t atSecond = f.out.find("  " + second + "\n      proof     not proved yet\n");
    const std::size_t atFirst = f.out.find("  " + first + "\n      proof     proved on ");
    EXPECT_EQ(f.out.rfind("001 - UNO\n  database  " + database + "\n", 0), 0u) << f.out;
    EXPECT_NE(atThird, std::string::npos) << f.out;
    EXPECT_NE(atSecond, std::string::npos) << f.out;
    EXPECT_NE(atFirst, std::string::npos) << f.out;
    EXPECT_LT(atThird, atSecond);
    EXPECT_LT(atSecond, atFirst);
    EXPECT_NE(f.out.find(", 1 tables, 220 records\n", atThird), std::string::npos) << f.out;
    EXPECT_NE(f.out.find(", 1 tables, 200 records\n", atFirst), std::string::npos) << f.out;
    EXPECT_EQ(f.out.find("OTRA"), std::string::npos) << "only the company asked for";
    EXPECT_NE(f.out.find("  former copies  none\n"), std::string::npos) << f.out;

    // A JSON parser reads the whole list: both companies, and this one's three backups.
    f = run({"--list", "--json"});
    ASSERT_EQ(f.status, 0) << f.out << f.err;
    TempDir scratch;
    scratch.write("list.json", f.out);
    const std::string check =
        "python3 -c 'import json,sys; d=json.load(open(sys.argv[1])); "
        "assert [c[\"codigo\"] for c in d] == [\"001\", \"0010\"], d; "
        "b = d[0][\"backups\"]; "
        "assert [x[\"file\"] for x in b] == sys.argv[2:5], b; "
        "assert [x[\"proof\"][\"state\"] for x in b] == [\"proved\", \"not_proved\", \"proved\"]; "
        "assert b[0][\"proof\"][\"detail\"] == \"1 tables, 220 records\", b; "
        "assert all(x[\"bytes\"] > 0 and x[\"offsite\"][\"state\"] == \"none\" for x in b); "
        "assert [x[\"file\"] for x in d[1][\"backups\"]] == [\"UNOS-20240101-0000.GBK\"], d' '" +
        scratch.folder() + "list.json' " + third + " " + second + " " + first;
    EXPECT_EQ(std::system(check.c_str()), 0) << f.out;

    // While another process holds the installation's lock (a run in progress), the list
    // is made all the same and leaves every file as it was.
    std::string error;
    const std::optional<InstallationLock> lock =
        InstallationLock::TryAcquire(install.folder() + kInstallationLockName, error);
    ASSERT_TRUE(lock) << error;
    f = run({"--verify", backupFolder + second});
    ASSERT_EQ(f.status, 1) << "the lock is held: " << f.out << f.err;
    const auto before = snapshot({install.folder(), backupFolder});
    f = run({"--list"});
    EXPECT_EQ(f.status, 0) << f.out << f.err;
    EXPECT_NE(f.out.find("  " + second + "\n      proof     not proved yet\n"), std::string::npos)
        << f.out;
    f = run({"--list", "--json"});
    EXPECT_EQ(f.status, 0) << f.out << f.err;
    EXPECT_EQ(snapshot({install.folder(), backupFolder}), before);

    // A proofs' state file others may write is not believed: the list is still shown,
    // every proof unknown, and the command fails saying why.
    fs::permissions(install.folder() + "krvbackup-verify.state", fs::perms::others_write,
                    fs::perm_options::add);
    f = run({"--list", "001"});
    EXPECT_EQ(f.status, 1);
    EXPECT_EQ(f.out.rfind("proofs not known: ", 0), 0u) << f.out;
    EXPECT_NE(f.out.find("  " + second +
                         "\n      proof     unknown (the proofs' state file is "
                         "refused)\n"),
              std::string::npos)
        << f.out;
    EXPECT_EQ(f.err.rfind("krvbackup: proofs not known: ", 0), 0u) << f.err;

    // A code of no company: one line, status 1, nothing printed on standard output.
    f = run({"--list", "01"});
    EXPECT_EQ(f.status, 1);
    EXPECT_EQ(f.out, "");
    EXPECT_EQ(f.err, "krvbackup: no company with the code 01\n");
}

}  // namespace
}  // namespace krv::test
