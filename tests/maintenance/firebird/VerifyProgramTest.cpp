// The proof of the backups by the program itself on the real server: a damaged backup
// caught by the proof after a run, with the company in the operator's notification, the
// run failed, --check CRITICAL and `--verify FILE` failing with the server's message; a
// good backup proved at once by `--verify` with its table printed; a program killed
// during a proof, whose scratch database the next start removes; a proof the server
// cannot make (a scratch folder it may not write), which fails the run and is told but
// leaves the backup unproved, not failed, and is made by the next run; and a refused
// state file, left as it was while the run fails and says why.
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "ProgramFixture.h"
#include "maintenance/verify/BackupVerify.h"
#include "maintenance/verify/VerifyState.h"
#include "maintenance/verify/VerifyText.h"

namespace krv::test {
namespace {

namespace fs = std::filesystem;

const std::map<std::string, std::string> kNeverBackedUp{
    {"REALIZABACKUP", "\"S\""}, {"DIAMESBACKUP", "\"00\""}, {"HORABACKUP01", "\"12:45\""}};

// Proofs after a run, whatever the time of day.
const std::vector<std::string> kProofsNow{"KRV_VERIFY_BUDGET=20", "KRV_VERIFY_HOURS=00:00-00:00"};

class VerifyProgramTest : public ProgramFixture {
protected:
    std::string notifier() {
        install.write("aviso.sh", "#!/bin/sh\ncat >> \"$HOME/told.txt\"\n");
        fs::permissions(install.path() / "aviso.sh", fs::perms::owner_all);
        return install.folder() + "aviso.sh";
    }
    Finished run(const std::vector<std::string>& args, const std::vector<std::string>& env = {}) {
        return runProgram(KRV_EXECUTABLE, install, args, 0, std::chrono::milliseconds(0), env);
    }
    // The backups of the folder, oldest name first.
    std::vector<std::string> backups() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(backupFolder)) {
            if (entry.path().extension() == ".GBK") {
                names.push_back(entry.path().string());
            }
        }
        std::sort(names.begin(), names.end());
        return names;
    }
    std::string runLogs() const {
        std::string text;
        for (const auto& entry : fs::directory_iterator(backupFolder)) {
            if (entry.path().filename().string().rfind("Log Backup KRV ", 0) == 0) {
                std::ifstream in(entry.path(), std::ios::binary);
                std::ostringstream content;
                content << in.rdbuf();
                text += content.str();
            }
        }
        return text;
    }
    void clearStamps() {
        TDatabaseConnection connection(client);
        ConnectTo(connection, adminPath);
        connection.Execute("UPDATE EMPRESAS SET FECHAULTBACKUP = NULL, HORAULTBACKUP = NULL",
                           false);
    }
    std::string scratch() const { return backupFolder + "Verificacion/" + kVerifyScratchName; }
};

TEST_F(VerifyProgramTest, ADamagedBackupFailsTheRunIsToldAndCriticalAndAGoodOneProvesAtOnce) {
    createRegister(true);
    addCompany({1, "001", "UNO", "2019", createCompanyDatabase("UNO.GDB", 200), kNeverBackedUp});
    writeSettings(backupFolder);
    Finished f = run({"--run-now"});
    ASSERT_EQ(f.status, 0) << f.out << f.err;
    ASSERT_EQ(backups().size(), 1u);
    const std::string damaged = backups()[0];

    // Sixty-four bytes flipped in the middle, as a failing disk does: the file keeps its
    // size and time, so the counts its backup wrote still stand for it.
    const fs::file_time_type made = fs::last_write_time(damaged);
    {
        std::fstream file(damaged, std::ios::in | std::ios::out | std::ios::binary);
        file.seekg(0, std::ios::end);
        const std::streamoff middle = file.tellg() / 2;
        std::string bytes(64, '\0');
        file.seekg(middle);
        file.read(bytes.data(), 64);
        for (char& b : bytes) {
            b = static_cast<char>(~b);
        }
        file.seekp(middle);
        file.write(bytes.data(), 64);
    }
    fs::last_write_time(damaged, made);

    std::vector<std::string> env = kProofsNow;
    env.push_back("KRV_NOTIFY_COMMAND=" + notifier());
    f = run({"--run-now"}, env);
    EXPECT_EQ(f.status, 1) << f.out << f.err;
    const std::string failed = std::string(VerifyText::kFailed) + "001 - UNO: " + damaged + ": ";
    EXPECT_NE(f.out.find(failed), std::string::npos) << f.out;
    EXPECT_NE(runLogs().find(failed), std::string::npos);
    EXPECT_FALSE(fs::exists(scratch()));
    ASSERT_TRUE(install.exists("told.txt"));
    const std::string told = install.read("told.txt");
    EXPECT_NE(told.find("Con fallas:\n  001 - UNO: " + failed.substr(1)), std::string::npos)
        << told;

    f = run({"--check"});
    EXPECT_EQ(f.status, 2) << f.out << f.err;
    EXPECT_EQ(f.out.rfind("KRVBACKUP CRITICAL - proof of the newest backup failed: 001 UNO (" +
                              damaged + ": ",
                          0),
              0u)
        << f.out;

    f = run({"--verify", damaged});
    EXPECT_EQ(f.status, 1) << f.out << f.err;
    EXPECT_EQ(f.out.rfind("FAILED " + damaged + " (001 - UNO)\n", 0), 0u) << f.out;
    EXPECT_NE(f.out.find("Exiting before completion due to errors"), std::string::npos) << f.out;

    // A new backup, proved at once with its table.
    clearStamps();
    f = run({"--run-now"});
    ASSERT_EQ(f.status, 0) << f.out << f.err;
    ASSERT_EQ(backups().size(), 2u);
    const std::string good = backups()[1] == damaged ? backups()[0] : backups()[1];
    f = run({"--verify"});
    EXPECT_EQ(f.status, 0) << f.out << f.err;
    EXPECT_EQ(f.out.rfind("OK     " + good + " (001 - UNO)\n", 0), 0u) << f.out;
    EXPECT_NE(f.out.find("    ASIENTOS                               200        200\n"),
              std::string::npos)
        << f.out;
    EXPECT_NE(f.out.find("    1 tables, 200 records, as the backup wrote them\n"),
              std::string::npos)
        << f.out;

    f = run({"--check"});
    EXPECT_NE(f.status, 2) << f.out << f.err;
    EXPECT_NE(f.out.find("001 UNO: last backup proof "), std::string::npos) << f.out;
}

// A view is no table: the server's output names it among the tables (with no records),
// and the proof leaves it out, whether the backup's own counts are known or not. The
// report is in English, the log's summary in Spanish.
TEST_F(VerifyProgramTest, AViewIsNotListedAmongTheTablesOfAProof) {
    createRegister(true);
    const std::string database = createCompanyDatabase("UNO.GDB", 200);
    {
        TDatabaseConnection connection(client);
        ConnectTo(connection, database);
        connection.Execute(
            "CREATE VIEW LISTA_ASIENTOS (ID, DETALLE) AS SELECT ID, DETALLE FROM "
            "ASIENTOS",
            false);
    }
    addCompany({1, "001", "UNO", "2019", database, kNeverBackedUp});
    writeSettings(backupFolder);
    Finished f = run({"--run-now"});
    ASSERT_EQ(f.status, 0) << f.out << f.err;
    ASSERT_EQ(backups().size(), 1u);

    f = run({"--verify"});
    EXPECT_EQ(f.status, 0) << f.out << f.err;
    EXPECT_EQ(f.out.find("LISTA_ASIENTOS"), std::string::npos) << f.out;
    EXPECT_NE(f.out.find("    ASIENTOS                               200        200\n"),
              std::string::npos)
        << f.out;
    EXPECT_NE(f.out.find("    1 tables, 200 records, as the backup wrote them\n"),
              std::string::npos)
        << f.out;
    EXPECT_NE(f.err.find(": 1 tablas, 200 registros"), std::string::npos) << f.err;

    // A backup made by hand: its own counts are not known.
    fs::remove(install.path() / "krvbackup-verify.state");
    f = run({"--verify", backups()[0]});
    EXPECT_EQ(f.status, 0) << f.out << f.err;
    EXPECT_EQ(f.out.find("LISTA_ASIENTOS"), std::string::npos) << f.out;
    EXPECT_NE(f.out.find("    ASIENTOS                                 -        200\n"),
              std::string::npos)
        << f.out;
    EXPECT_NE(f.out.find("    1 tables, 200 records restored, the database online; the "
                         "backup's own counts are not known (made by hand, or before they "
                         "were kept)\n"),
              std::string::npos)
        << f.out;
    EXPECT_NE(f.err.find(std::string(VerifyText::kRestoredOnly)), std::string::npos) << f.err;
}

TEST_F(VerifyProgramTest, AProgramKilledDuringAProofLeavesAScratchFileTheNextStartRemoves) {
    createRegister(true);
    addCompany({1, "001", "UNO", "2019", createCompanyDatabase("UNO.GDB", 300000), kNeverBackedUp});
    writeSettings(backupFolder);
    Finished f = run({"--run-now"});
    ASSERT_EQ(f.status, 0) << f.out << f.err;

    {
        StartedProgram proving(KRV_EXECUTABLE, install, {"--verify"});
        ASSERT_TRUE(proving.started());
        ASSERT_TRUE(waitUntil([this] { return fs::exists(scratch()); }, std::chrono::seconds(60)));
        proving.signal(SIGKILL);
        EXPECT_EQ(proving.wait().status, 128 + SIGKILL);
    }
    EXPECT_TRUE(fs::exists(scratch()));

    f = run({"--run-now"});
    EXPECT_EQ(f.status, 0) << f.out << f.err;
    EXPECT_NE(f.out.find(std::string(VerifyText::kLeftoverRemoved) + scratch() + "\n"),
              std::string::npos)
        << f.out;
    EXPECT_FALSE(fs::exists(scratch()));
}

TEST_F(VerifyProgramTest, AProofTheServerCannotMakeFailsTheRunButNotTheBackupAndIsMadeNextRun) {
    createRegister(true);
    addCompany({1, "001", "UNO", "2019", createCompanyDatabase("UNO.GDB", 200), kNeverBackedUp});
    writeSettings(backupFolder);
    Finished f = run({"--run-now"});
    ASSERT_EQ(f.status, 0) << f.out << f.err;
    ASSERT_EQ(backups().size(), 1u);
    const std::string backup = backups()[0];
    // A scratch folder only root may write, as an administrator may leave one.
    const std::string folder = backupFolder + "Verificacion";
    fs::create_directories(folder);
    fs::permissions(folder, fs::perms::owner_all);

    std::vector<std::string> env = kProofsNow;
    env.push_back("KRV_NOTIFY_COMMAND=" + notifier());
    f = run({"--run-now"}, env);
    EXPECT_EQ(f.status, 1) << f.out << f.err;
    const std::string notMade = std::string(VerifyText::kNotMade) + "001 - UNO: " + backup + ": ";
    EXPECT_NE(f.out.find(notMade), std::string::npos) << f.out;
    EXPECT_NE(runLogs().find(notMade), std::string::npos);
    EXPECT_EQ(f.out.find(VerifyText::kFailed), std::string::npos) << f.out;
    ASSERT_TRUE(install.exists("told.txt"));
    EXPECT_NE(install.read("told.txt").find("  001 - UNO: " + notMade.substr(1)), std::string::npos)
        << install.read("told.txt");

    // Not a failed backup: --check is not CRITICAL, and says the backup waits.
    f = run({"--check"});
    EXPECT_NE(f.status, 2) << f.out << f.err;
    EXPECT_EQ(f.out.find("proof of the newest backup failed"), std::string::npos) << f.out;

    // Mended, the next run proves the same backup.
    fs::remove(folder);
    f = run({"--run-now"}, kProofsNow);
    EXPECT_EQ(f.status, 0) << f.out << f.err;
    EXPECT_NE(f.out.find(std::string(VerifyText::kProved) + "001 - UNO: " + backup + ": "),
              std::string::npos)
        << f.out;
    f = run({"--check"});
    EXPECT_EQ(f.status, 0) << f.out << f.err;
    EXPECT_NE(f.out.find("001 UNO: last backup proof "), std::string::npos) << f.out;
}

TEST_F(VerifyProgramTest, ARefusedStateFileStaysAsItWasAndTheRunFailsAndSaysWhy) {
    createRegister(true);
    addCompany({1, "001", "UNO", "2019", createCompanyDatabase("UNO.GDB", 200), kNeverBackedUp});
    writeSettings(backupFolder);
    Finished f = run({"--run-now"});
    ASSERT_EQ(f.status, 0) << f.out << f.err;
    ASSERT_TRUE(install.exists(kVerifyStateName));
    fs::permissions(install.path() / kVerifyStateName, fs::perms::group_write,
                    fs::perm_options::add);
    const std::string before = install.read(kVerifyStateName);

    clearStamps();
    std::vector<std::string> env = kProofsNow;
    env.push_back("KRV_NOTIFY_COMMAND=" + notifier());
    f = run({"--run-now"}, env);
    EXPECT_EQ(f.status, 1) << f.out << f.err;
    EXPECT_EQ(backups().size(), 2u);
    EXPECT_NE(f.out.find(VerifyText::kCountsNotKept), std::string::npos) << f.out;
    EXPECT_NE(f.out.find(VerifyText::kNotChosen), std::string::npos) << f.out;
    EXPECT_EQ(install.read(kVerifyStateName), before);
    ASSERT_TRUE(install.exists("told.txt"));
    EXPECT_NE(install.read("told.txt")
                  .find(std::string("  001 - UNO: ") + (VerifyText::kCountsNotKept + 1)),
              std::string::npos)
        << install.read("told.txt");
}

}  // namespace
}  // namespace krv::test
