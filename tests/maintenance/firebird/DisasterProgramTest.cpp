// The disaster as an administrator meets it, by the program itself on the real server:
// an installation whose runs copy each backup off-site with the shipped restic or rclone
// recipe (a repository and a remote of the test's own, no network), two `--run-now`
// backups with rows added between, then the backup folder emptied as a lost disk leaves
// it; `--restore CODE --from-offsite` fetches with the shipped fetch recipe and gives
// the company back beside its database, the latest backup and the one at a time between
// the two, each with exactly the rows of its backup; a new disk (the backup folder made
// again as the guide says, the database lost too), the restored file takes the database's
// name with the guide's `mv -n`, `--check` warns it is overdue until a `--run-now`; and a
// fetch that cannot be made (no fetch program, one that fails) is one line, exit 1, and
// nothing made.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "ProgramFixture.h"

namespace krv::test {
namespace {

namespace fs = std::filesystem;

const std::map<std::string, std::string> kBackupDue{
    {"REALIZABACKUP", "\"S\""}, {"DIAMESBACKUP", "\"00\""}, {"HORABACKUP01", "\"12:45\""}};

// The two runs' moments, and the names their backups get.
const char* const kFirstRun = "2026-12-01 10:00:00";
const char* const kSecondRun = "2026-12-02 10:00:00";
const std::string kFirst = "EMP1-20261201-1000.GBK";
const std::string kSecond = "EMP1-20261202-1000.GBK";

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

// libfaketime, which starts the program's clock at a chosen moment so that the two runs'
// backups are named a day apart; empty when it is not installed.
std::string faketimeLibrary() {
    for (const char* candidate : {"/usr/lib/x86_64-linux-gnu/faketime/libfaketimeMT.so.1",
                                  "/usr/lib/aarch64-linux-gnu/faketime/libfaketimeMT.so.1"}) {
        if (fs::exists(candidate)) {
            return candidate;
        }
    }
    return {};
}

// An off-site recipe with its fetch side: both scripts take the same fixed arguments.
struct Recipe {
    const char* name;
    const char* offsite;
    const char* fetch;
};

void PrintTo(const Recipe& recipe, std::ostream* out) {
    *out << recipe.name;
}

const Recipe kRestic{"restic", "offsite-restic.sh", "fetch-restic.sh"};
const Recipe kRclone{"rclone", "offsite-rclone.sh", "fetch-rclone.sh"};

class DisasterProgramTest : public ProgramFixture {
protected:
    void SetUp() override {
#if defined(__SANITIZE_ADDRESS__)
        // libfaketime in a program built with the sanitizers ends it at once ("The futex
        // facility returned an unexpected error code"); the plain build runs these.
        GTEST_SKIP() << "the backups' moments need libfaketime, which the sanitizers' "
                        "program cannot load";
#endif
    }
    Finished run(const std::vector<std::string>& args, const std::vector<std::string>& env) {
        return runProgram(KRV_EXECUTABLE, install, args, 0, std::chrono::milliseconds(0), env);
    }
    void execute(const std::string& path, const std::string& sql) {
        TDatabaseConnection connection(client);
        ConnectTo(connection, path);
        connection.Execute(sql, false);
    }
    // Every row of the company's table: what a restored file must hold, row for row.
    std::vector<std::string> content(const std::string& path) {
        TDatabaseConnection connection(client);
        ConnectTo(connection, path);
        return RowsOf(connection, "SELECT ID, DETALLE FROM ASIENTOS ORDER BY ID");
    }
    void addRows(int from, int to) {
        execute(database,
                "EXECUTE BLOCK AS DECLARE I INTEGER = " + std::to_string(from) +
                    "; BEGIN WHILE (I < " + std::to_string(to) +
                    ") DO BEGIN INSERT INTO ASIENTOS VALUES (:I, \"nuevo \" || :I); I = I + 1; "
                    "END END");
    }
    // A script of the package installed as the guide says: root's, mode 0700.
    std::string installExample(const std::string& name) {
        const fs::path target = install.path() / ("krvbackup-" + name);
        fs::copy_file(fs::path(KRV_EXAMPLES_DIR) / name, target,
                      fs::copy_options::overwrite_existing);
        fs::permissions(target, fs::perms::owner_all);
        return target.string();
    }
    // The off-site store of the recipe made as its set-up says; the fixed arguments the
    // copy and the fetch scripts both take.
    std::string makeStore(const Recipe& recipe) {
        if (std::string(recipe.name) == "rclone") {
            return dir.folder() + "remoto";
        }
        const std::string repository = dir.folder() + "restic-krv";
        const std::string password = install.folder() + "restic.pass";
        install.write("restic.pass", "clave de prueba del repositorio\n");
        fs::permissions(password, fs::perms::owner_read | fs::perms::owner_write);
        int status = 0;
        const std::string made =
            shell("restic init -q --repo '" + repository + "' --password-file '" + password + "'",
                  &status);
        EXPECT_EQ(status, 0) << made;
        return repository + " " + password;
    }
    // The installation: the company with 200 rows, its backups copied off-site by the
    // recipe, fetched by its fetch side.
    void installCompany(const Recipe& recipe) {
        createRegister(true);
        database = createCompanyDatabase("EMP1.GDB", 200);
        addCompany({1, "001", "EMPRESA UNO", "2019", database, kBackupDue});
        writeSettings(backupFolder);
        const std::string store = makeStore(recipe);
        copyCommand = "KRV_OFFSITE_COMMAND=" + installExample(recipe.offsite) + " " + store;
        fetchCommand = "KRV_OFFSITE_FETCH_COMMAND=" + installExample(recipe.fetch) + " " + store;
    }
    // A `--run-now` at the moment, with the company due; the rows its backup holds.
    std::vector<std::string> runNowAt(const char* moment) {
        execute(adminPath, "UPDATE EMPRESAS SET FECHAULTBACKUP = NULL, HORAULTBACKUP = NULL");
        // The company's rows as the backup takes them (nothing writes meanwhile).
        std::vector<std::string> rows = content(database);
        const std::string faketime = faketimeLibrary();
        EXPECT_FALSE(faketime.empty()) << "libfaketime is not installed";
        const Finished f =
            run({"--run-now"},
                {copyCommand, "LD_PRELOAD=" + faketime, "FAKETIME=@" + std::string(moment),
                 "FAKETIME_DONT_RESET=1", "FAKETIME_DONT_FAKE_MONOTONIC=1"});
        EXPECT_EQ(f.status, 0) << f.out << f.err;
        return rows;
    }
    // Two runs with 100 rows added after each; the rows of each backup.
    void twoBackups() {
        firstRows = runNowAt(kFirstRun);
        addRows(200, 300);
        secondRows = runNowAt(kSecondRun);
        addRows(300, 400);
        ASSERT_TRUE(fs::exists(backupFolder + kFirst));
        ASSERT_TRUE(fs::exists(backupFolder + kSecond));
    }
    // The disk lost: every backup gone from the backup folder (kept aside to compare).
    void loseTheBackups() {
        fs::create_directory(dir.folder() + "originales");
        for (const auto& entry : fs::directory_iterator(backupFolder)) {
            if (entry.path().extension() == ".GBK") {
                fs::copy_file(entry.path(),
                              dir.folder() + "originales/" + entry.path().filename().string());
                fs::remove(entry.path());
            }
        }
        EXPECT_TRUE(gbks().empty());
    }
    std::vector<std::string> gbks() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(backupFolder)) {
            if (entry.path().extension() == ".GBK") {
                names.push_back(entry.path().filename().string());
            }
        }
        std::sort(names.begin(), names.end());
        return names;
    }
    // `--restore 001 --from-offsite [--at ...]` as the guide shows it: the backup named,
    // fetched into the backup folder as it was made, restored beside the database with
    // its rows, online; the restored file's path.
    std::string restoreFromOffsite(const std::vector<std::string>& at, const std::string& backup,
                                   const std::vector<std::string>& rows) {
        std::vector<std::string> args{"--restore", "001", "--from-offsite"};
        args.insert(args.end(), at.begin(), at.end());
        const Finished f = run(args, {fetchCommand});
        EXPECT_EQ(f.status, 0) << f.out << f.err;
        const std::string made =
            dir.folder() + "EMP1Recuperada-" + backup.substr(5, backup.size() - 9) + ".GDB";
        EXPECT_NE(f.out.find("Backup:   " + backupFolder + backup + "\n"), std::string::npos)
            << f.out;
        EXPECT_NE(f.out.find("Restored: " + made + " (online;"), std::string::npos) << f.out;
        EXPECT_EQ(contentOf(backupFolder + backup),
                  contentOf(dir.folder() + "originales/" + backup))
            << backup << " fetched byte for byte";
        EXPECT_EQ(content(made), rows) << made;
        EXPECT_EQ(headerAttributes(made).find("shutdown"), std::string::npos)
            << headerAttributes(made);

        // The command the output gives opens it.
        const std::size_t open = f.out.find("Open it:  ");
        EXPECT_NE(open, std::string::npos) << f.out;
        if (open != std::string::npos) {
            const std::string command = f.out.substr(open + 10, f.out.find('\n', open) - open - 10);
            const std::string seen =
                shell("echo 'SELECT COUNT(*) FROM ASIENTOS;' | " + command + " -q");
            EXPECT_NE(seen.find(std::to_string(rows.size())), std::string::npos) << seen;
        }
        return made;
    }

    std::string database;
    std::string copyCommand;
    std::string fetchCommand;
    std::vector<std::string> firstRows;
    std::vector<std::string> secondRows;
};

class DisasterRecipeTest : public DisasterProgramTest,
                           public ::testing::WithParamInterface<Recipe> {};

TEST_P(DisasterRecipeTest, AnEmptiedBackupFolderGetsTheCompanyBackFromTheOffsiteCopy) {
    installCompany(GetParam());
    twoBackups();
    const std::vector<std::string> live = content(database);
    ASSERT_EQ(live.size(), 400u);
    loseTheBackups();

    // The latest copy, beside the database.
    restoreFromOffsite({}, kSecond, secondRows);
    EXPECT_EQ(gbks(), std::vector<std::string>{kSecond});
    // At a time between the two: the folder's backup is later, so the earlier is fetched.
    restoreFromOffsite({"--at", "2026-12-01 23:59"}, kFirst, firstRows);
    EXPECT_EQ(gbks(), (std::vector<std::string>{kFirst, kSecond}));

    EXPECT_EQ(content(database), live) << "the live database is not touched";
    EXPECT_EQ(headerAttributes(database).find("shutdown"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Recipes, DisasterRecipeTest, ::testing::Values(kRestic, kRclone),
                         [](const ::testing::TestParamInfo<Recipe>& recipe) {
                             return std::string(recipe.param.name);
                         });

TEST_F(DisasterProgramTest, TheDatabaseLostTooTheRestoredFileTakesItsName) {
    installCompany(kRclone);
    twoBackups();
    loseTheBackups();
    // A new disk: the backup folder is not there, the database file neither.
    fs::remove_all(backupFolder);
    fs::remove(database);
    int status = 0;

    // The program makes the backup folder again, as the backup pass does: the server's
    // group may write it, so the fetched file can be restored.
    const std::string made = restoreFromOffsite({}, kSecond, secondRows);
    EXPECT_TRUE(fs::is_directory(backupFolder));
    // The guide's last step, literally.
    const std::string moved = shell("mv -n '" + made + "' '" + database + "'", &status);
    ASSERT_EQ(status, 0) << moved;
    EXPECT_EQ(content(database), secondRows);
    EXPECT_EQ(headerAttributes(database).find("shutdown"), std::string::npos);
    // Back at its path, the company is only overdue (its last backup is the restored one's)
    // until a run backs it up again.
    Finished f = run({"--check"}, {copyCommand, fetchCommand});
    EXPECT_EQ(f.status, 1) << f.out << f.err;
    EXPECT_EQ(f.out.rfind("KRVBACKUP WARNING - 1 of 1 companies with backups overdue: 001 "
                          "EMPRESA UNO |",
                          0),
              0u)
        << f.out;
    f = run({"--run-now"}, {copyCommand, fetchCommand});
    EXPECT_EQ(f.status, 0) << f.out << f.err;
    f = run({"--check"}, {copyCommand, fetchCommand});
    EXPECT_EQ(f.status, 0) << f.out << f.err;
    EXPECT_EQ(gbks().size(), 2u);
}

TEST_F(DisasterProgramTest, AFetchThatCannotBeMadeIsOneLineAndNoRestoredFile) {
    installCompany(kRclone);
    runNowAt(kFirstRun);
    loseTheBackups();

    struct Case {
        const char* name;
        std::vector<std::string> env;
        std::string error;
    };
    const Case cases[] = {
        {"no fetch program",
         {},
         "krvbackup: the fetch from the off-site copy failed: KRV_OFFSITE_FETCH_COMMAND is not "
         "set\n"},
        // The remote as a new machine might name it wrongly: the recipe fails.
        {"a fetch program that fails",
         {"KRV_OFFSITE_FETCH_COMMAND=" + installExample("fetch-rclone.sh") + " " + dir.folder() +
          "otro-remoto"},
         "krvbackup: the fetch from the off-site copy failed: the fetch program failed with exit "
         "status "},
    };
    // The files of the data folder (databases, backups, run logs, the remote): none made.
    const auto names = [this] {
        std::vector<std::string> all;
        for (const auto& entry : fs::recursive_directory_iterator(dir.path())) {
            all.push_back(entry.path().string());
        }
        std::sort(all.begin(), all.end());
        return all;
    };
    for (const Case& c : cases) {
        const std::vector<std::string> before = names();
        const Finished f = run({"--restore", "001", "--from-offsite"}, c.env);
        EXPECT_EQ(f.status, 1) << c.name << ": " << f.out << f.err;
        EXPECT_EQ(std::count(f.err.begin(), f.err.end(), '\n'), 1) << c.name << ": " << f.err;
        EXPECT_EQ(f.err.rfind(c.error, 0), 0u) << c.name << ": " << f.err;
        EXPECT_EQ(names(), before) << c.name;
    }
}

}  // namespace
}  // namespace krv::test
