// The off-site copy on the real server: the shipped restic and rclone scripts against a
// repository and a remote of the test's own (no network), from which each company's
// backup is fetched back and restored through the server; programs that fail, hang or
// chatter, with what both logs then hold and nothing removed or left unstamped; no copy
// of a backup that failed; the copy after the rebuild's turn, once the database is back;
// and the exit status and --check of the program itself.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <algorithm>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "ProgramFixture.h"
#include "maintenance/offsite/OffsiteCopy.h"
#include "maintenance/offsite/OffsiteState.h"
#include "maintenance/offsite/OffsiteStepText.h"
#include "server/TRestoreRequest.h"
#include "support/RunProgram.h"

namespace krv::test {
namespace {

namespace fs = std::filesystem;

const std::map<std::string, std::string> kNeverBackedUp{
    {"REALIZABACKUP", "\"S\""}, {"DIAMESBACKUP", "\"00\""}, {"HORABACKUP01", "\"12:45\""}};

// Runs a shell command; its standard output, and its status in `status`.
std::string shell(const std::string& command, int* status = nullptr) {
    std::string output;
    FILE* pipe = ::popen(command.c_str(), "r");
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

std::size_t occurrences(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
        ++count;
    }
    return count;
}

class OffsiteTest : public ProgramFixture {
protected:
    // Two companies due for a backup: EMP1 with 200 rows, EMP2 with 150.
    void twoCompanies() {
        createRegister(true);
        addCompany({1, "001", "EMPRESA UNO", "2019", createCompanyDatabase("EMP1.GDB", 200),
                    kNeverBackedUp});
        addCompany({2, "002", "EMPRESA DOS", "2019", createCompanyDatabase("EMP2.GDB", 150),
                    kNeverBackedUp});
        writeSettings(backupFolder);
    }
    // An example script installed as the guide says (root's, mode 0700); its path. Like
    // the hook below, in a folder of root's alone (the installation folder): the server's
    // folder, which others may write, is refused as the program's.
    std::string installExample(const std::string& name) {
        const fs::path target = install.path() / ("krvbackup-" + name);
        fs::copy_file(fs::path(KRV_EXAMPLES_DIR) / name, target);
        fs::permissions(target, fs::perms::owner_all);
        return target.string();
    }
    // A hook script of the test's (root's, mode 0700); its path.
    std::string hook(const std::string& body) {
        install.write("hook.sh", "#!/bin/sh\n" + body + "\n");
        fs::permissions(install.path() / "hook.sh", fs::perms::owner_all);
        return install.folder() + "hook.sh";
    }
    // The off-site program as KRV_OFFSITE_COMMAND names it, with `offsiteLimit` when set;
    // the data module starts again with it.
    void offsiteCommand(const std::string& setting) {
        settings =
            test::SettingsWith({{"KRV_OFFSITE_COMMAND", setting}, {"KRV_VERIFY_BUDGET", "0"}});
        if (offsiteLimit) {
            settings->offsiteTimeout = *offsiteLimit;
        }
        restartDatos();
    }
    std::optional<std::chrono::milliseconds> offsiteLimit;
    // Restores a .GBK through the server into a new database; "count|max id" of it.
    std::vector<std::string> restoredRows(const std::string& gbk, const std::string& name) {
        // The server reads the fetched file: its folders must let it through.
        shell("chmod -R a+rX '" + dir.folder() + "recuperado'");
        TRestoreRequest restore(client);
        restore.ServerName = "localhost";
        restore.Params = {"user_name=SYSDBA", "password=" + ServerPassword()};
        restore.LoginPrompt = false;
        restore.DatabaseName = {dir.folder() + name};
        restore.BackupFile = {gbk};
        restore.Options = {RestoreOption::CreateNewDB};
        restore.PageSize = 8192;
        restore.SetActive(true);
        restore.ServiceStart();
        while (!restore.OutputFinished()) {
            restore.ReadOutputLine();
        }
        restore.SetActive(false);
        return companyRows(dir.folder() + name);
    }
    void clearStamps() {
        TDatabaseConnection connection(client);
        ConnectTo(connection, adminPath);
        connection.Execute("UPDATE EMPRESAS SET FECHAULTBACKUP = NULL, HORAULTBACKUP = NULL",
                           false);
    }
    std::vector<OffsiteRecord> state() const {
        return OffsiteState(install.folder() + kOffsiteStateName).Read();
    }

    const std::string gbk1 = backupFolder + "EMP1-20240503-1430.GBK";
    const std::string gbk2 = backupFolder + "EMP2-20240503-1430.GBK";
};

TEST_F(OffsiteTest, ResticKeepsOneTaggedSnapshotPerCompanyFromWhichTheDatabaseComesBack) {
    twoCompanies();
    const std::string repository = dir.folder() + "restic-repo";
    const std::string password = dir.folder() + "restic.pass";
    dir.write("restic.pass", "clave de prueba del repositorio\n");
    fs::permissions(password, fs::perms::owner_read | fs::perms::owner_write);
    const std::string login = " --repo '" + repository + "' --password-file '" + password + "'";
    int status = 0;
    shell("restic init -q" + login + " 2>&1", &status);
    ASSERT_EQ(status, 0);

    offsiteCommand(installExample("offsite-restic.sh") + " " + repository + " " + password);
    datos().RealizarBackup();
    EXPECT_EQ(datos().FailuresSinceRunBegan(), 0);

    EXPECT_EQ(occurrences(shell("restic snapshots --json" + login), "\"short_id\""), 2u);
    for (const char* tag : {"EMP1", "EMP2"}) {
        const std::string snapshots =
            shell("restic snapshots --json --tag " + std::string(tag) + login);
        EXPECT_EQ(occurrences(snapshots, "\"short_id\""), 1u) << tag << ": " << snapshots;
        EXPECT_EQ(occurrences(snapshots, std::string(tag) + "-20240503-1430.GBK"), 1u) << snapshots;
    }

    // The guide's way back: the newest snapshot of one company, then a restore by hand.
    const std::string target = dir.folder() + "recuperado";
    shell("restic restore latest --tag EMP2 --target '" + target + "'" + login + " 2>&1", &status);
    ASSERT_EQ(status, 0);
    const std::string fetched = target + gbk2;
    ASSERT_TRUE(fs::exists(fetched));
    EXPECT_FALSE(fs::exists(target + gbk1)) << "only the company asked for";
    EXPECT_EQ(restoredRows(fetched, "EMP2-RECUPERADA.GDB"), std::vector<std::string>{"150|149"});

    const std::vector<std::string> run = runLogMessages(backupFolder);
    EXPECT_TRUE(
        containsInOrder(run, {" Archivo Backup: " + gbk1, " Inicia Copia externa: " + gbk1}));
    EXPECT_TRUE(contains(run, " Copia externa terminada, estado de salida 0: 001 - EMPRESA UNO"));
    EXPECT_TRUE(contains(run, " Copia externa terminada, estado de salida 0: 002 - EMPRESA DOS"));
    EXPECT_TRUE(std::any_of(run.begin(), run.end(), [](const std::string& line) {
        return line.rfind(" Copia externa | snapshot ", 0) == 0;
    })) << "restic's own lines";
    EXPECT_TRUE(contains(activityMessages(),
                         " Copia externa terminada, estado de salida 0: 002 - EMPRESA DOS"));
    const std::vector<OffsiteRecord> records = state();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_TRUE(records[0].succeeded);
    EXPECT_EQ(records[0].lastOkMoment, "2024-05-03 14:30");
    EXPECT_EQ(records[1].backupFile, gbk2);
}

TEST_F(OffsiteTest, RcloneCopiesEachBackupToTheRemoteFromWhichTheDatabaseComesBack) {
    twoCompanies();
    const std::string remote = dir.folder() + "remoto";
    offsiteCommand(installExample("offsite-rclone.sh") + " " + remote);
    datos().RealizarBackup();
    EXPECT_EQ(datos().FailuresSinceRunBegan(), 0);
    EXPECT_TRUE(fs::exists(remote + "/EMP1/EMP1-20240503-1430.GBK"));
    EXPECT_TRUE(fs::exists(remote + "/EMP2/EMP2-20240503-1430.GBK"));

    int status = 0;
    shell("rclone copy '" + remote + "/EMP1/EMP1-20240503-1430.GBK' '" + dir.folder() +
              "recuperado' 2>&1",
          &status);
    ASSERT_EQ(status, 0);
    EXPECT_EQ(restoredRows(dir.folder() + "recuperado/EMP1-20240503-1430.GBK", "EMP1-R.GDB"),
              std::vector<std::string>{"200|199"});
    EXPECT_TRUE(contains(runLogMessages(backupFolder),
                         " Copia externa terminada, estado de salida 0: 001 - EMPRESA UNO"));
}

struct HookCase {
    const char* name;
    std::string setting;  // "{hook}" stands for the test's script
    std::string body;
    std::vector<std::string> runLines;  // in the run log, in this order
    std::string endLine;                // in both logs
    bool succeeded;
};

TEST_F(OffsiteTest, AProgramThatFailsHangsOrChattersIsReportedAndRemovesNothing) {
    const HookCase cases[] = {
        {"fails",
         "{hook}",
         "echo 'Fatal: unable to open config file' >&2; exit 3",
         {" Copia externa | Fatal: unable to open config file"},
         " ATENCION: copia externa falló, estado de salida 3: 001 - EMPRESA UNO",
         false},
        {"hangs past its limit",
         "{hook}",
         "echo subiendo; sleep 3600",
         {" Copia externa | subiendo"},
         " ATENCION: copia externa no terminó en 2 segundos, se detuvo: 001 - EMPRESA UNO",
         false},
        {"chatters with control characters",
         "{hook}",
         "i=0; while [ $i -lt 1010 ]; do printf 'linea %d\\t\\033[K\\r\\n' $i; i=$((i+1)); done",
         {" Copia externa | linea 0\\t\\x1B[K", " Copia externa | linea 999\\t\\x1B[K",
          " Copia externa: no se escriben las líneas de salida que siguen: 10"},
         " Copia externa terminada, estado de salida 0: 001 - EMPRESA UNO",
         true},
        // Its end is its exit, though a child it left still holds the output (here the
        // time limit, shorter than the time the output is read after the exit, ends it).
        {"exits leaving a child that holds its output",
         "{hook}",
         "sleep 600 & echo $! > hijo.pid\necho copiado",
         {" Copia externa | copiado", OffsiteStepText::kOffsiteLeftRunning},
         " Copia externa terminada, estado de salida 0: 001 - EMPRESA UNO",
         true},
        {"cannot be read",
         "{hook} 'two words'",
         "exit 0",
         {},
         std::string(" ATENCION: copia externa no se ejecutó, KRV_OFFSITE_COMMAND: ") +
             ProgramText::kShellQuoting + ": 001 - EMPRESA UNO",
         false},
    };
    createRegister(true);
    addCompany(
        {1, "001", "EMPRESA UNO", "2019", createCompanyDatabase("EMP1.GDB", 20), kNeverBackedUp});
    writeSettings(backupFolder);
    offsiteLimit = std::chrono::seconds(2);
    int round = 0;
    for (const HookCase& c : cases) {
        clearStamps();
        fs::remove(backupFolder + "Log Backup KRV 202405.txt");
        const std::size_t activityBefore = activity.lines().size();
        std::string setting = c.setting;
        setting.replace(setting.find("{hook}"), 6, hook(c.body));
        offsiteCommand(setting);
        datos().BeginRun();
        datos().RealizarBackup();
        ++round;

        const std::string backup = backupFolder + "EMP1-20240503-1430" +
                                   (round > 1 ? "-" + std::to_string(round) : "") + ".GBK";
        std::vector<std::string> expected{" Archivo Backup: " + backup,
                                          " Inicia Copia externa: " + backup};
        expected.insert(expected.end(), c.runLines.begin(), c.runLines.end());
        expected.push_back(c.endLine);
        expected.push_back(" Finaliza Backup: 001 - EMPRESA UNO");
        const std::vector<std::string> run = runLogMessages(backupFolder);
        if (c.runLines.size() == 3) {
            // The chatty one: its first line, its last line kept, then the cut.
            EXPECT_TRUE(containsInOrder(run, {expected[0], expected[1], expected[2]})) << c.name;
            EXPECT_TRUE(containsInOrder(run, {expected[3], expected[4], expected[5], expected[6]}))
                << c.name << ::testing::PrintToString(run);
            EXPECT_FALSE(contains(run, " Copia externa | linea 1000\\t\\x1B[K")) << c.name;
        } else {
            EXPECT_TRUE(containsInOrder(run, expected)) << c.name << ::testing::PrintToString(run);
        }
        const std::vector<std::string> all = activityMessages();
        const std::vector<std::string> activityNow(all.begin() + activityBefore, all.end());
        EXPECT_TRUE(
            containsInOrder(activityNow, {" Inicia Copia externa: 001 - EMPRESA UNO", c.endLine,
                                          " Finaliza Backup: 001 - EMPRESA UNO"}))
            << c.name << ::testing::PrintToString(activityNow);

        EXPECT_EQ(datos().FailuresSinceRunBegan(), c.succeeded ? 0 : 1) << c.name;
        EXPECT_TRUE(fs::exists(backup)) << c.name << ": the backup stays";
        EXPECT_EQ(adminRows("SELECT HORAULTBACKUP FROM EMPRESAS"),
                  std::vector<std::string>{"14:30"})
            << c.name << ": the row is stamped";
        const std::vector<OffsiteRecord> records = state();
        ASSERT_EQ(records.size(), 1u);
        EXPECT_EQ(records[0].succeeded, c.succeeded) << c.name;
        EXPECT_EQ(records[0].backupFile, backup) << c.name;
        if (fs::exists(backupFolder + "hijo.pid")) {
            pid_t child = 0;
            std::ifstream(backupFolder + "hijo.pid") >> child;
            ASSERT_GT(child, 0) << c.name;
            // Killed with the program's group: gone, or a zombie until it is reaped.
            EXPECT_TRUE(waitUntil(
                [child] {
                    std::ifstream stat("/proc/" + std::to_string(child) + "/stat");
                    std::string pid, name, state;
                    return !(stat >> pid >> name >> state) || state == "Z";
                },
                std::chrono::seconds(5)))
                << c.name << ": the program's child still runs";
            fs::remove(backupFolder + "hijo.pid");
        }
    }
}

TEST_F(OffsiteTest, ABackupThatFailedIsNotCopied) {
    createRegister(true);
    addCompany(
        {1, "001", "EMPRESA UNO", "2019", createCompanyDatabase("EMP1.GDB", 20), kNeverBackedUp});
    addCompany({2, "002", "PERDIDA", "2019", dir.folder() + "NOESTA.GDB", kNeverBackedUp});
    writeSettings(backupFolder);
    offsiteCommand(hook("printf '%s\\n' \"$1\" >> \"$HOME/copied.txt\""));
    datos().RealizarBackup();

    EXPECT_EQ(install.read("copied.txt"), gbk1 + "\n");
    EXPECT_EQ(datos().FailuresSinceRunBegan(), 1) << "the failed backup alone";
    EXPECT_FALSE(contains(runLogMessages(backupFolder),
                          " Inicia Copia externa: " + backupFolder + "NOESTA-20240503-1430.GBK"));
    EXPECT_EQ(state().size(), 1u);
}

TEST_F(OffsiteTest, TheRebuildCopiesItsBackupOnceTheDatabaseIsBackInService) {
    values.ManualRun = true;
    oneCompany();
    // What the turn has left when the copy runs: its journal ends once the database is
    // back at its path, online, and the service runs.
    offsiteCommand(
        hook("if ls \"$HOME\"/krvbackup-ciclo*.journal >/dev/null 2>&1; then echo during-the-turn; "
             "else echo "
             "after-the-turn; fi > \"$HOME/when.txt\"\nprintf '%s' \"$1\" > \"$HOME/copied.txt\""));
    datos().RealizarBackupRestore();

    EXPECT_EQ(install.read("when.txt"), "after-the-turn\n");
    EXPECT_EQ(install.read("copied.txt"), gbk1);
    EXPECT_TRUE(fs::exists(gbk1));
    EXPECT_EQ(datos().FailuresSinceRunBegan(), 0);
    EXPECT_TRUE(containsInOrder(runLogMessages(backupFolder),
                                {" Inicia Copia externa: " + gbk1,
                                 " Copia externa terminada, estado de salida 0: 001 - EMPRESA UNO",
                                 " Finaliza BackupRestore "}));
    EXPECT_EQ(adminRows("SELECT HORAULTRESTORE FROM EMPRESAS"), std::vector<std::string>{"14:30"});
}

// A time limit that cannot be read is never taken as the default: the program says so at
// start-up, as a settings error, makes its backups, and runs no copy, each refusal a
// failure that names the value.
TEST_F(OffsiteTest, ATimeLimitThatCannotBeReadRunsNoCopyAndIsASettingsError) {
    createRegister(true);
    addCompany({1, "001", "UNO", "2019", createCompanyDatabase("UNO.GDB", 20), kNeverBackedUp});
    writeSettings(backupFolder);
    const std::string copier = hook("touch \"$HOME/copied\"");

    const Finished f =
        runProgram(KRV_EXECUTABLE, install, {"--run-now"}, 0, std::chrono::milliseconds(0),
                   {"KRV_OFFSITE_COMMAND=" + copier, "KRV_OFFSITE_TIMEOUT=90m"});
    EXPECT_EQ(f.status, 1) << f.out << f.err;
    const std::string refusal =
        "KRV_OFFSITE_TIMEOUT=90m is not valid: whole minutes from 1 to 1440";
    EXPECT_NE(f.err.find("Error: " + refusal + "\n"), std::string::npos) << f.err;
    EXPECT_NE(f.out.find(" ATENCION: copia externa no se ejecutó, " + refusal + ": 001 - UNO\n"),
              std::string::npos)
        << f.out;
    EXPECT_NE(f.out.find(" Finaliza Backup: 001 - UNO\n"), std::string::npos) << f.out;
    EXPECT_FALSE(install.exists("copied"));
}

TEST_F(OffsiteTest, AFailedCopyMakesTheRunFailAndCheckWarns) {
    createRegister(true);
    addCompany({1, "001", "UNO", "2019", createCompanyDatabase("UNO.GDB", 20), kNeverBackedUp});
    writeSettings(backupFolder);
    const std::string failing = hook("echo 'sin conexion'; exit 1");

    const Finished f =
        runProgram(KRV_EXECUTABLE, install, {"--run-now"}, 0, std::chrono::milliseconds(0),
                   {"KRV_OFFSITE_COMMAND=" + failing, "KRV_OFFSITE_TIMEOUT=5"});
    EXPECT_EQ(f.status, 1) << f.out << f.err;
    EXPECT_NE(f.out.find(" ATENCION: copia externa falló, estado de salida 1: 001 - UNO\n"),
              std::string::npos)
        << f.out;
    EXPECT_NE(f.out.find(" Finaliza Backup: 001 - UNO\n"), std::string::npos) << f.out;

    const Finished check = runProgram(KRV_EXECUTABLE, install, {"--check"});
    EXPECT_EQ(check.status, 1) << check.out << check.err;
    // The first line, before its performance data.
    EXPECT_EQ(check.out.substr(0, std::min(check.out.find('\n'), check.out.find(" | "))),
              "KRVBACKUP WARNING - last off-site copy failed: 001 UNO")
        << check.out;
}

}  // namespace
}  // namespace krv::test
