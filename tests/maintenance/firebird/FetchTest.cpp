// The fetch from the off-site copy on the real server: two backups of a company copied
// off-site by the shipped restic and rclone scripts into a repository and a remote of the
// test's own (no network), the backup folder emptied as a lost disk leaves it, then each
// backup fetched back by the shipped fetch scripts through the data module, byte for byte,
// the latest and the one at a time between the two, and restored through the server with
// its rows; and fetch programs that fail, place nothing, place another company's file, a
// link or an empty file, or overrun their time limit: each a failure with its reason,
// nothing taken.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "ProgramFixture.h"
#include "maintenance/restore/FetchText.h"
#include "platform/FileSystem.h"
#include "server/TBackupRequest.h"
#include "server/TRestoreRequest.h"

namespace krv::test {
namespace {

namespace fs = std::filesystem;

// Runs a shell command; its output (standard error too), and its status in `status`.
std::string shell(const std::string& command, int* status = nullptr) {
    std::string output;
    FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
    if (pipe == nullptr) {
        return output;
    }
    char buffer[4096];
    std::size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) {
        output.append(buffer, n);
    }
    const int ended = ::pclose(pipe);
    if (status != nullptr) {
        *status = ended;
    }
    return output;
}

std::string contentOf(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The expected lines are among the lines in this order, others between them.
bool amongInOrder(const std::vector<std::string>& lines, const std::vector<std::string>& expected) {
    auto at = lines.begin();
    for (const std::string& line : expected) {
        at = std::find(at, lines.end(), line);
        if (at == lines.end()) {
            return false;
        }
        ++at;
    }
    return true;
}

template <typename Request>
void runToEnd(Request& request) {
    request.SetActive(true);
    request.ServiceStart();
    while (!request.OutputFinished()) {
        request.ReadOutputLine();
    }
    request.SetActive(false);
}

const std::string kCompany = "001 - EMPRESA UNO";
const std::string kOlder = "EMP1-20240501-1430.GBK";
const std::string kNewer = "EMP1-20240502-0900.GBK";

class FetchTest : public ProgramFixture {
protected:
    void SetUp() override {
        createRegister(true);
        database = createCompanyDatabase("EMP1.GDB", 200);
        addCompany({1, "001", "EMPRESA UNO", "2019", database, {}});
        writeSettings(backupFolder);
        // The backup folder as the program makes it: root's, the server's group's.
        ASSERT_TRUE(MakeFolderForGroup(backupFolder, "firebird"));
    }

    // Two backups of EMP1: 200 rows, then 250.
    void twoBackups() {
        backUp(kOlder);
        TDatabaseConnection connection(client);
        ConnectTo(connection, database);
        connection.Execute(
            "EXECUTE BLOCK AS DECLARE I INTEGER = 200; BEGIN WHILE (I < 250) DO BEGIN "
            "INSERT INTO ASIENTOS VALUES (:I, \"asiento \" || :I); I = I + 1; END END",
            false);
        connection.Close();
        backUp(kNewer);
    }
    void backUp(const std::string& name) {
        TBackupRequest backup(client);
        backup.ServerName = "localhost";
        backup.Params = {"user_name=SYSDBA", "password=" + ServerPassword()};
        backup.LoginPrompt = false;
        backup.DatabaseName = database;
        backup.BackupFile = {backupFolder + name};
        runToEnd(backup);
        ASSERT_GT(fs::file_size(backupFolder + name), 0u) << name;
    }
    // An example script installed as the guide says (root's, mode 0700); its path.
    std::string installExample(const std::string& name) {
        const fs::path target = install.path() / ("krvbackup-" + name);
        fs::copy_file(fs::path(KRV_EXAMPLES_DIR) / name, target,
                      fs::copy_options::overwrite_existing);
        fs::permissions(target, fs::perms::owner_all);
        return target.string();
    }
    // The backups copied off-site by the example script, as the off-site step runs it
    // (KRV_BACKUP_NAME set, the backup file last); then kept aside and the backup folder
    // emptied.
    void copyOffsiteAndLoseTheDisk(const std::string& copier) {
        fs::create_directory(dir.folder() + "originales");
        for (const std::string& name : {kOlder, kNewer}) {
            int status = 0;
            const std::string output = shell("cd '" + backupFolder + "' && KRV_BACKUP_NAME=EMP1 " +
                                                 copier + " '" + backupFolder + name + "'",
                                             &status);
            ASSERT_EQ(status, 0) << output;
            fs::copy_file(backupFolder + name, dir.folder() + "originales/" + name);
            fs::remove(backupFolder + name);
        }
        ASSERT_TRUE(fs::is_empty(backupFolder));
    }
    // The fetch program as KRV_OFFSITE_FETCH_COMMAND names it; the data module starts
    // again with it.
    void fetchCommand(const std::string& setting,
                      std::chrono::milliseconds limit = std::chrono::minutes(5)) {
        settings = test::SettingsWith(
            {{"KRV_OFFSITE_FETCH_COMMAND", setting}, {"KRV_VERIFY_BUDGET", "0"}});
        settings->offsiteTimeout = limit;
        restartDatos();
    }
    FetchOutcome fetch(const std::string& at) {
        return datos().FetchFromOffsite({kCompany, "EMP1", at, backupFolder});
    }
    // The fetched file is the original, byte for byte, and the server restores it.
    void expectTheOriginal(const FetchOutcome& fetched, const std::string& name,
                           const std::string& rows) {
        ASSERT_EQ(fetched.backupFile, backupFolder + name) << fetched.failure;
        EXPECT_EQ(fetched.failure, "");
        EXPECT_EQ(contentOf(fetched.backupFile), contentOf(dir.folder() + "originales/" + name));
        struct stat info {};
        ASSERT_EQ(::lstat(fetched.backupFile.c_str(), &info), 0);
        EXPECT_TRUE(S_ISREG(info.st_mode));
        EXPECT_EQ(info.st_mode & 0777, 0640u) << name;

        // The server reads it as it is (its group's), into a new database.
        const std::string restored = dir.folder() + "R-" + name + ".GDB";
        TRestoreRequest restore(client);
        restore.ServerName = "localhost";
        restore.Params = {"user_name=SYSDBA", "password=" + ServerPassword()};
        restore.LoginPrompt = false;
        restore.DatabaseName = {restored};
        restore.BackupFile = {fetched.backupFile};
        restore.Options = {RestoreOption::CreateNewDB};
        restore.PageSize = 8192;
        runToEnd(restore);
        EXPECT_EQ(companyRows(restored), std::vector<std::string>{rows}) << name;
    }
    // No file left in the backup folder that reads as a backup.
    std::vector<std::string> backupFolderNames() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(backupFolder)) {
            names.push_back(entry.path().filename().string());
        }
        std::sort(names.begin(), names.end());
        return names;
    }

    std::string database;
};

TEST_F(FetchTest, ResticGivesBackTheLatestAndTheOneAtATimeByteForByte) {
    twoBackups();
    const std::string repository = dir.folder() + "restic-repo";
    const std::string password = install.folder() + "restic.pass";
    install.write("restic.pass", "clave de prueba del repositorio\n");
    fs::permissions(password, fs::perms::owner_read | fs::perms::owner_write);
    int status = 0;
    const std::string made = shell(
        "restic init -q --repo '" + repository + "' --password-file '" + password + "'", &status);
    ASSERT_EQ(status, 0) << made;
    copyOffsiteAndLoseTheDisk(installExample("offsite-restic.sh") + " '" + repository + "' '" +
                              password + "'");

    fetchCommand(installExample("fetch-restic.sh") + " " + repository + " " + password);
    expectTheOriginal(fetch(""), kNewer, "250|249");
    expectTheOriginal(fetch("2024-05-02 08:59"), kOlder, "200|199");
    EXPECT_EQ(backupFolderNames(), (std::vector<std::string>{kOlder, kNewer}))
        << "nothing else left behind";

    const std::vector<std::string> activityLines = activityMessages();
    EXPECT_TRUE(amongInOrder(
        activityLines,
        {FetchText::kFetchStarts + kCompany,
         FetchText::kFetchExited + std::string("0: ") + kCompany,
         FetchText::kFetchTaken + backupFolder + kNewer + ": " + kCompany,
         FetchText::kFetchStarts + kCompany,
         FetchText::kFetchArguments + std::string("EMP1 2024-05-02 08:59 ") + backupFolder,
         FetchText::kFetchOutput + std::string("fetched: ") + backupFolder + kOlder,
         FetchText::kFetchTaken + backupFolder + kOlder + ": " + kCompany}))
        << ::testing::PrintToString(activityLines);

    // A time before every copy: the script fails, and says so.
    const FetchOutcome none = fetch("2024-04-30 23:59");
    EXPECT_EQ(none.backupFile, "");
    EXPECT_EQ(none.failure, std::string(FetchText::kExited) + "1");
    EXPECT_TRUE(contains(activityMessages(),
                         FetchText::kFetchOutput +
                             std::string("no snapshot tagged EMP1 holds a backup of EMP1 at or "
                                         "before 2024-04-30 23:59")));
}

TEST_F(FetchTest, RcloneGivesBackTheLatestAndTheOneAtATimeByteForByte) {
    twoBackups();
    const std::string remote = dir.folder() + "remoto";
    copyOffsiteAndLoseTheDisk(installExample("offsite-rclone.sh") + " '" + remote + "'");
    ASSERT_TRUE(fs::exists(remote + "/EMP1/" + kNewer));

    fetchCommand(installExample("fetch-rclone.sh") + " " + remote);
    expectTheOriginal(fetch("2024-05-01 14:30"), kOlder, "200|199");
    expectTheOriginal(fetch(""), kNewer, "250|249");
    EXPECT_EQ(backupFolderNames(), (std::vector<std::string>{kOlder, kNewer}));
}

struct BadFetch {
    const char* name;
    std::string body;  // of the fetch program, a shell script
    std::string failure;
    std::string logLine;  // in the activity log
};

TEST_F(FetchTest, AFetchThatFailsOrPlacesNoGoodBackupIsAFailureAndNothingIsTaken) {
    const std::string folder = backupFolder;
    const BadFetch cases[] = {
        {"exits non-zero", "echo 'Fatal: repository does not exist' >&2; exit 3",
         std::string(FetchText::kExited) + "3",
         FetchText::kFetchFailed + std::string("3: ") + kCompany},
        {"places nothing", "echo hecho", "the fetch program placed no backup of EMP1 in " + folder,
         FetchText::kFetchNothingTaken + std::string("EMP1 hasta el más reciente en ") + folder +
             ": " + kCompany},
        {"places another company's backup", "echo datos > \"$3/EMP2-20240503-1430.GBK\"",
         "the fetch program placed no backup of EMP1 in " + folder +
             "; EMP2-20240503-1430.GBK: not a backup of EMP1",
         FetchText::kFetchNothingTaken + std::string("EMP1 hasta el más reciente en ") + folder +
             ": " + kCompany},
        {"places a link", "ln -s /etc/hostname \"$3/EMP1-20240503-1430.GBK\"",
         "the fetch program placed no backup of EMP1 in " + folder +
             "; EMP1-20240503-1430.GBK: a symbolic link, not a file",
         FetchText::kFetchPassedOver + std::string("EMP1-20240503-1430.GBK: ") +
             FetchText::kLinkEs},
        {"places an empty file", ": > \"$3/EMP1-20240503-1430.GBK\"",
         "the fetch program placed no backup of EMP1 in " + folder +
             "; EMP1-20240503-1430.GBK: empty",
         FetchText::kFetchPassedOver + std::string("EMP1-20240503-1430.GBK: ") +
             FetchText::kEmptyEs},
        {"runs past its limit", "echo buscando; sleep 3600",
         std::string(FetchText::kOverran) + "2" + FetchText::kOverranEnd,
         FetchText::kFetchOverran + std::string("2") + FetchText::kSecondsStopped + kCompany},
    };
    for (const BadFetch& c : cases) {
        for (const auto& entry : fs::directory_iterator(backupFolder)) {
            fs::remove_all(entry.path());
        }
        install.write("fetch.sh", "#!/bin/sh\n" + c.body + "\n");
        fs::permissions(install.path() / "fetch.sh", fs::perms::owner_all);
        fetchCommand(install.folder() + "fetch.sh", std::chrono::seconds(2));
        const std::size_t before = activity.lines().size();

        const FetchOutcome fetched = fetch("");
        EXPECT_EQ(fetched.backupFile, "") << c.name;
        EXPECT_EQ(fetched.failure, c.failure) << c.name;
        const std::vector<std::string> all = activityMessages();
        const std::vector<std::string> lines(all.begin() + static_cast<std::ptrdiff_t>(before),
                                             all.end());
        EXPECT_TRUE(contains(lines, c.logLine)) << c.name << ::testing::PrintToString(lines);
    }
}

TEST_F(FetchTest, TheProgramGetsTheNameTheTimeAndTheFolderAsItsLastArguments) {
    // What it was given, and where and with what it ran; then a backup it places.
    install.write("fetch.sh",
                  "#!/bin/sh\nprintf '%s\\n' \"$@\" \"$PWD\" \"$KRV_BACKUP_NAME\" "
                  "\"${ISC_PASSWORD:-none}\" > \"$HOME/given.txt\"\n"
                  "echo datos > \"$4/EMP1-20240502-0900.GBK\"\n");
    fs::permissions(install.path() / "fetch.sh", fs::perms::owner_all);

    fetchCommand(install.folder() + "fetch.sh \"fixed word\"");
    const FetchOutcome fetched = fetch("2024-05-02 09:00");
    EXPECT_EQ(fetched.backupFile, backupFolder + kNewer) << fetched.failure;
    EXPECT_EQ(install.read("given.txt"),
              "fixed word\nEMP1\n2024-05-02 09:00\n" + backupFolder + "\n" +
                  backupFolder.substr(0, backupFolder.size() - 1) + "\nEMP1\nnone\n");

    // "latest" for no time.
    fs::remove(backupFolder + kNewer);
    EXPECT_EQ(fetch("").backupFile, backupFolder + kNewer);
    EXPECT_NE(install.read("given.txt").find("\nlatest\n"), std::string::npos);

    // Unset, or a time or name that cannot be read: refused before anything runs.
    fs::remove(install.path() / "given.txt");
    EXPECT_EQ(datos().FetchFromOffsite({kCompany, "EMP1", "ayer", backupFolder}).failure,
              std::string(FetchText::kBadTime) + "ayer");
    EXPECT_EQ(datos().FetchFromOffsite({kCompany, "../EMP1", "", backupFolder}).failure,
              std::string(FetchText::kBadName) + "../EMP1");
    EXPECT_FALSE(install.exists("given.txt"));
    // A setting refused at start-up is the reason it is not run.
    settings = test::SettingsWith({{"KRV_OFFSITE_FETCH_COMMAND", "fetch.sh"}});
    restartDatos();
    EXPECT_EQ(fetch("").failure, std::string(FetchText::kNotRun) +
                                     "KRV_OFFSITE_FETCH_COMMAND: " + ProgramText::kNotFullPath);
    settings = test::SettingsWith({{"KRV_OFFSITE_FETCH_COMMAND", install.folder() + "fetch.sh"},
                                   {"KRV_OFFSITE_TIMEOUT", "90m"}});
    restartDatos();
    EXPECT_EQ(fetch("").failure,
              std::string(FetchText::kNotRun) +
                  "KRV_OFFSITE_TIMEOUT=90m is not valid: whole minutes from 1 to 1440");
    EXPECT_FALSE(install.exists("given.txt"));
    EXPECT_TRUE(contains(activityMessages(),
                         FetchText::kFetchNotRun +
                             std::string("KRV_OFFSITE_TIMEOUT=90m is not valid: whole minutes "
                                         "from 1 to 1440: ") +
                             kCompany));
    settings = test::SettingsWith({{"KRV_VERIFY_BUDGET", "0"}});
    restartDatos();
    EXPECT_EQ(fetch("").failure, "KRV_OFFSITE_FETCH_COMMAND is not set");
}

}  // namespace
}  // namespace krv::test
