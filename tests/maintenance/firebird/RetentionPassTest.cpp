// Retention against a register on the real server: a backup folder and a database folder
// with the program's files of several companies and files that are not the program's,
// pruned dry and for real; and the program's --prune and its run after a maintenance run.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <sstream>

#include <gtest/gtest.h>

#include "Register.h"
#include "maintenance/rebuild/CycleJournal.h"
#include "maintenance/retention/RetentionPass.h"
#include "maintenance/verify/VerifyState.h"
#include "platform/InstallationLock.h"
#include "support/RunProgram.h"

namespace krv::test {
namespace {

namespace fs = std::filesystem;

// EMP was last rebuilt from its backup of 2024-05-01 03:00, and its last backup stamped
// as done is that of 2024-04-15 12:45 (the newer ones were the cycle's); EMP1 never was; two
// companies whose databases share the file name SHARED.GDB (in two folders) share their backups'
// name part.
const std::vector<std::string> kEmpKept = {"EMP-20240503-2000.GBK", "EMP-20240503-1245.GBK",
                                           "EMP-20240502-1245.GBK", "EMP-20240501-0300.GBK",
                                           "EMP-20240430-1245.GBK", "EMP-20240415-1245.GBK"};
const std::vector<std::string> kEmpRemoved = {"EMP-20240301-1245.GBK", "EMP-20240201-1245.GBK",
                                              "EMP-20231201-1245.GBK"};
const std::vector<std::string> kEmp1Kept = {"EMP1-20240503-1245.GBK", "EMP1-20240503-1245-2.GBK",
                                            "EMP1-20240401-1245.GBK"};
const std::vector<std::string> kEmp1Removed = {"EMP1-20230101-1245.GBK"};
const std::vector<std::string> kShared = {"SHARED-20200101-1200.GBK", "SHARED-20240101-1200.GBK"};
// Not the program's files, or not of a company of the register.
const std::vector<std::string> kForeign = {
    "EMP-20240101-1200.GBK.tmp", "notas.txt",
    "EMP-X-20230101-1200.GBK",   "emp-20230101-1200.GBK",
    "EMP-20230101-1200-01.GBK",  "Log Backup KRV 202301.txt"};
// Copies beside EMP.GDB: the journal of an interrupted rebuild names the oldest.
const std::vector<std::string> kCopiesKept = {
    "EMPCopia-20240501-0300.GDB", "EMPCopia-20240101-0300.GDB", "EMP1Copia-20230101-0300.GDB"};
const std::vector<std::string> kCopiesRemoved = {"EMPCopia-20240301-0300.GDB"};
const std::vector<std::string> kCopiesForeign = {"OTROCopia-20200101-0300.GDB",
                                                 "EMPRestore-20200101-0300.GDB",
                                                 "EMPCongelada-20200101-0300.GDB"};

const std::map<std::string, std::string> kNoBackups = {{"REALIZABACKUP", "\"N\""}};

class RetentionPassTest : public RegisterFixture {
protected:
    void SetUp() override {
        createRegister(true);
        fs::create_directories(backupFolder);
        fs::create_directories(dir.path() / "db");
        fs::create_directories(dir.path() / "a");
        fs::create_directories(dir.path() / "b");
        db = dir.folder() + "db/";
        emp = db + "EMP.GDB";
        addCompany({1,
                    "001",
                    "EMPRESA",
                    "2019",
                    emp,
                    {{"REALIZABACKUP", "\"N\""},
                     {"FECHAULTBACKUP", "\"2024-04-15 00:00\""},
                     {"HORAULTBACKUP", "\"12:45\""},
                     {"FECHAULTRESTORE", "\"2024-05-01 00:00\""},
                     {"HORAULTRESTORE", "\"03:00\""}}});
        addCompany({2, "002", "EMPRESA UNO", "2019", db + "EMP1.GDB", kNoBackups});
        addCompany({3, "003", "A", "2019", dir.folder() + "a/SHARED.GDB", kNoBackups});
        addCompany({4, "004", "B", "2019", dir.folder() + "b/SHARED.GDB", kNoBackups});
        writeSettings(backupFolder);
        dir.write("db/EMP.GDB", "database");
        for (const auto* list :
             {&kEmpKept, &kEmpRemoved, &kEmp1Kept, &kEmp1Removed, &kShared, &kForeign}) {
            for (const std::string& name : *list) {
                dir.write("Backups/" + name, name);
            }
        }
        for (const auto* list : {&kCopiesKept, &kCopiesRemoved, &kCopiesForeign}) {
            for (const std::string& name : *list) {
                dir.write("db/" + name, name);
            }
        }
        // A link and a folder under backup names of EMP, the link to a file outside.
        dir.write("outside.GBK", "outside");
        fs::create_symlink(dir.path() / "outside.GBK", backupFolder + "EMP-20230601-1200.GBK");
        fs::create_directory(backupFolder + "EMP-20230701-1200.GBK");
        CycleJournals(install.folder())
            .forDatabase(emp)
            .Begin({emp, db + "EMPCopia-20240101-0300.GDB", "", "", ""});
    }

    static RetentionSettings settings() {
        RetentionSettings s;
        s.keepLast = 2;
        s.keepMonthly = 2;
        s.keepCopies = 1;
        return s;
    }

    // What is in the two folders (the run logs that the prunes write left out).
    std::set<std::string> present() const {
        std::set<std::string> names;
        for (const std::string& folder : {db, backupFolder}) {
            for (const auto& entry : fs::directory_iterator(folder)) {
                const std::string name = entry.path().filename().string();
                if (name.rfind("Log Backup KRV ", 0) != 0 || name == "Log Backup KRV 202301.txt") {
                    names.insert(name);
                }
            }
        }
        return names;
    }

    std::string db;
    std::string emp;
};

TEST_F(RetentionPassTest, ADryRunListsAndRemovesNothing) {
    const std::set<std::string> before = present();
    std::ostringstream listing;
    const PruneReport report = Prune(datos(), log, settings(), true, &listing);
    EXPECT_EQ(present(), before);
    EXPECT_FALSE(fs::exists(log.RunLogPath(backupFolder))) << "a dry run writes no run log";
    EXPECT_EQ(report.toRemove, 5);
    EXPECT_EQ(report.removed, 0);
    const std::string text = listing.str();
    for (const std::string& name : kEmpRemoved) {
        EXPECT_NE(text.find("remove " + backupFolder + name + " (" + std::to_string(name.size()) +
                            " bytes): no rule keeps it\n"),
                  std::string::npos)
            << name << "\n"
            << text;
    }
    EXPECT_NE(text.find("keep " + backupFolder +
                        "EMP-20240502-1245.GBK: not older than the backup the last rebuild "
                        "restored (2024-05-01 03:00)\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("keep " + backupFolder +
                        "EMP-20240415-1245.GBK: the last backup the register stamps as done "
                        "(2024-04-15 12:45)\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("keep " + db +
                        "EMPCopia-20240101-0300.GDB: named by the journal of an interrupted "
                        "rebuild\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("keep " + backupFolder +
                        "SHARED-20200101-1200.GBK: its name is that of several companies: 2\n"),
              std::string::npos)
        << text;
    for (const std::string& name : kForeign) {
        EXPECT_EQ(text.find(name), std::string::npos) << name << " is not a candidate";
    }
}

TEST_F(RetentionPassTest, APruneRemovesWhatNoRuleKeepsAndNothingElse) {
    std::set<std::string> expected = present();
    for (const auto* list : {&kEmpRemoved, &kEmp1Removed, &kCopiesRemoved}) {
        for (const std::string& name : *list) {
            expected.erase(name);
        }
    }
    const PruneReport report = Prune(datos(), log, settings(), false, nullptr);
    EXPECT_EQ(present(), expected);
    EXPECT_EQ(report.removed, 5);
    EXPECT_EQ(report.failedRemovals, 0);
    EXPECT_EQ(dir.read("outside.GBK"), "outside") << "a link is never followed";
    EXPECT_TRUE(fs::is_symlink(backupFolder + "EMP-20230601-1200.GBK"));

    const std::vector<std::string> lines = runLogMessages(backupFolder);
    for (const std::string& name : kEmpRemoved) {
        EXPECT_TRUE(contains(lines, " Retencion: se elimina " + backupFolder + name + " (" +
                                        std::to_string(name.size()) + " bytes)"))
            << name;
    }
    EXPECT_TRUE(
        contains(lines, " Retencion: se elimina " + db + "EMPCopia-20240301-0300.GDB (26 bytes)"));
    EXPECT_TRUE(contains(lines, " Retencion: eliminados 5 archivos (" +
                                    std::to_string(report.bytesRemoved) + " bytes)"));

    // A second prune finds nothing more to remove.
    EXPECT_EQ(Prune(datos(), log, settings(), false, nullptr).toRemove, 0);
}

// A stamp of EMP's row that cannot be read (a date without a time, a time that is not
// "HH:MM"): nothing tells which of its backups the register still counts on, so every one
// is kept, while the other companies are pruned as ever.
TEST_F(RetentionPassTest, AnUnreadableStampKeepsEveryBackupOfItsDatabase) {
    struct Case {
        const char* what;
        std::string backupTime;   // HORAULTBACKUP, beside the date 2024-04-15
        std::string rebuildTime;  // HORAULTRESTORE, beside the date 2024-05-01
    };
    const Case cases[] = {
        {"a backup date without a time", "NULL", "\"03:00\""},
        {"a backup time with a dot", "\"12.45\"", "\"03:00\""},
        {"a backup time with seconds", "\"12:45:00\"", "\"03:00\""},
        {"a backup time past the day's end", "\"24:45\"", "\"03:00\""},
        {"a rebuild date without a time", "\"12:45\"", "NULL"},
        {"a rebuild time that is not one", "\"12:45\"", "\"3 AM\""},
    };
    const std::string reason =
        ": the register's stamp of its last backup or rebuild cannot be read";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        {
            TDatabaseConnection connection(client);
            ConnectTo(connection, adminPath);
            connection.Execute("UPDATE EMPRESAS SET HORAULTBACKUP = " + c.backupTime +
                                   ", HORAULTRESTORE = " + c.rebuildTime + " WHERE EMPRESAID = 1",
                               false);
        }
        std::ostringstream listing;
        const PruneReport report = Prune(datos(), log, settings(), true, &listing);
        const std::string text = listing.str();
        for (const auto* list : {&kEmpKept, &kEmpRemoved}) {
            for (const std::string& name : *list) {
                EXPECT_NE(text.find("keep " + backupFolder + name + reason + "\n"),
                          std::string::npos)
                    << name << "\n"
                    << text;
            }
        }
        // EMP1's oldest backup and EMP's older copy go all the same.
        EXPECT_EQ(report.toRemove, 2) << text;
        EXPECT_NE(text.find("remove " + backupFolder + "EMP1-20230101-1245.GBK"), std::string::npos)
            << text;
    }
}

// A register path that is a link: the file it leads to is that company's database, never
// a candidate, whatever its name.
TEST_F(RetentionPassTest, ADatabaseReachedThroughALinkIsNeverACandidate) {
    fs::create_symlink(db + "EMPCopia-20240301-0300.GDB", db + "ENLAZADA.GDB");
    addCompany({5, "005", "ENLAZADA", "2019", db + "ENLAZADA.GDB", kNoBackups});
    std::ostringstream listing;
    const PruneReport report = Prune(datos(), log, settings(), true, &listing);
    EXPECT_EQ(report.toRemove, 4);
    EXPECT_EQ(listing.str().find("EMPCopia-20240301-0300.GDB"), std::string::npos) << listing.str();
}

// The proofs' word, from the state file itself: the newest backup whose proof succeeded
// stays beside the newest whatever KRV_KEEP_* say, so a daytime backup never pushes out
// the last one known to restore before the new one is proved.
TEST_F(RetentionPassTest, TheNewestProvedBackupIsKeptWhateverTheSettings) {
    for (const std::string& journal : JournalsIn(install)) {
        CycleJournal(install.folder() + journal).End();
    }
    VerifyState state(datos().VerifyStatePath());
    auto record = [&state, this](const std::string& name, const char* result) {
        const std::string path = backupFolder + name;
        struct stat info {};
        ASSERT_EQ(::stat(path.c_str(), &info), 0) << path;
        VerifyRecord r;
        r.backupFile = path;
        r.bytes = static_cast<std::uint64_t>(info.st_size);
        r.fileSeconds = info.st_mtime;
        r.result = result;
        r.whenSeconds = info.st_mtime;
        state.Record(r);
    };
    // EMP's newer backups are not proved yet (one failed); of its proved ones the newest is
    // of 2024-03-01, and EMP1's newest proved one was made by its rebuild.
    record("EMP-20240503-2000.GBK", kVerifyFailed);
    record("EMP-20240301-1245.GBK", kVerifyOk);
    record("EMP-20240201-1245.GBK", kVerifyOk);
    record("EMP1-20230101-1245.GBK", kVerifyByRebuild);
    RetentionSettings lastOne;
    lastOne.keepLast = 1;
    std::ostringstream listing;
    Prune(datos(), log, lastOne, true, &listing);
    const std::string text = listing.str();
    EXPECT_NE(text.find("keep " + backupFolder + "EMP-20240301-1245.GBK: newest proved backup\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("remove " + backupFolder + "EMP-20240201-1245.GBK ("), std::string::npos)
        << text;
    EXPECT_NE(text.find("keep " + backupFolder + "EMP1-20230101-1245.GBK: newest proved backup\n"),
              std::string::npos)
        << text;

    // The program's --prune says so too, and a prune keeps it.
    Finished f =
        runProgram(KRV_EXECUTABLE, install, {"--prune", "--dry-run"}, 0, {}, {"KRV_KEEP_LAST=1"});
    EXPECT_EQ(f.status, 0) << f.out << f.err;
    EXPECT_NE(f.out.find("keep " + backupFolder + "EMP-20240301-1245.GBK: newest proved backup\n"),
              std::string::npos)
        << f.out;
    f = runProgram(KRV_EXECUTABLE, install, {"--prune"}, 0, {}, {"KRV_KEEP_LAST=1"});
    EXPECT_EQ(f.status, 0) << f.out << f.err;
    EXPECT_TRUE(dir.exists("Backups/EMP-20240301-1245.GBK"));
    EXPECT_TRUE(dir.exists("Backups/EMP1-20230101-1245.GBK"));
    EXPECT_FALSE(dir.exists("Backups/EMP-20240201-1245.GBK"));
    EXPECT_FALSE(dir.exists("Backups/EMP-20240430-1245.GBK"));

    // A state file others could have written is not believed: which backup is the last
    // known to restore cannot be told, so no backup goes, and the prune says why and fails.
    dir.write("Backups/EMP-20220101-1200.GBK", "old");
    ASSERT_EQ(::chmod(state.path().c_str(), 0660), 0);
    const std::set<std::string> before = present();
    f = runProgram(KRV_EXECUTABLE, install, {"--prune"}, 0, {}, {"KRV_KEEP_LAST=1"});
    EXPECT_EQ(f.status, 1) << f.out << f.err;
    EXPECT_NE(f.err.find(" Retencion: no se puede leer el estado de las comprobaciones, no se "
                         "elimina ningun backup: "),
              std::string::npos)
        << f.err;
    EXPECT_EQ(present(), before);
    // After a run too, and the run fails (the proofs, which would say so too, are off).
    f = runProgram(KRV_EXECUTABLE, install, {"--run-now"}, 0, {},
                   {"KRV_KEEP_LAST=1", "KRV_VERIFY_BUDGET=0"});
    EXPECT_EQ(f.status, 1) << f.out << f.err;
    EXPECT_NE(f.out.find(" Retencion: no se puede leer el estado de las comprobaciones, no se "
                         "elimina ningun backup: "),
              std::string::npos)
        << f.out;
    EXPECT_EQ(present(), before);
}

TEST_F(RetentionPassTest, AFailedRemovalIsALineNotAnError) {
    // The database folder is immutable (even root cannot remove from it): the copy stays,
    // a line in both logs says why, and the backups go all the same.
    ASSERT_EQ(::system(("chattr +i '" + db + "'").c_str()), 0) << "chattr +i is needed here";
    const PruneReport report = Prune(datos(), log, settings(), false, nullptr);
    EXPECT_EQ(::system(("chattr -i '" + db + "'").c_str()), 0);
    EXPECT_EQ(report.failedRemovals, 1);
    EXPECT_EQ(report.removed, 4);
    EXPECT_TRUE(dir.exists("db/EMPCopia-20240301-0300.GDB"));
    const std::string line = " Retencion: no se pudo eliminar " + db +
                             "EMPCopia-20240301-0300.GDB: Operation not permitted";
    EXPECT_TRUE(contains(runLogMessages(backupFolder), line));
    EXPECT_TRUE(contains(activityMessages(), line));
}

TEST_F(RetentionPassTest, TheProgramPrunesOnDemandAndAfterARun) {
    // No interrupted rebuild here: a start of the program would put it right.
    for (const std::string& journal : JournalsIn(install)) {
        CycleJournal(install.folder() + journal).End();
    }
    const std::vector<std::string> keep = {"KRV_KEEP_LAST=2", "KRV_KEEP_MONTHLY=2",
                                           "KRV_KEEP_COPIES=1"};
    const std::set<std::string> before = present();

    // A value that is refused: nothing is removed, whatever else is set.
    Finished f = runProgram(KRV_EXECUTABLE, install, {"--prune"}, 0, {},
                            {"KRV_KEEP_LAST=-1", "KRV_KEEP_COPIES=1"});
    EXPECT_EQ(f.status, 1) << f.out << f.err;
    EXPECT_NE(f.err.find("KRV_KEEP_LAST=-1: "), std::string::npos) << f.err;
    f = runProgram(KRV_EXECUTABLE, install, {"--run-now"}, 0, {}, {"KRV_KEEP_LAST=x"});
    EXPECT_NE(f.out.find(" Retencion desactivada en esta pasada: KRV_KEEP_LAST=x: "),
              std::string::npos)
        << f.out;
    // Nothing set: a run as before.
    f = runProgram(KRV_EXECUTABLE, install, {"--run-now"});
    EXPECT_EQ(f.status, 0) << f.out << f.err;
    EXPECT_EQ(f.out.find("Retencion"), std::string::npos) << f.out;
    // The dry run lists.
    f = runProgram(KRV_EXECUTABLE, install, {"--prune", "--dry-run"}, 0, {}, keep);
    EXPECT_EQ(f.status, 0) << f.out << f.err;
    EXPECT_NE(f.out.find("remove " + db + "EMPCopia-20240101-0300.GDB (26 bytes): "),
              std::string::npos)
        << f.out;
    EXPECT_NE(f.out.find("\n6 of 19 files would be removed; nothing was removed (dry run)\n"),
              std::string::npos)
        << f.out;
    {
        // Another instance holds the installation's lock: the prune waits for no one.
        std::string error;
        auto other = InstallationLock::TryAcquire(install.folder() + kInstallationLockName, error);
        ASSERT_TRUE(other) << error;
        f = runProgram(KRV_EXECUTABLE, install, {"--prune"}, 0, {}, keep);
        EXPECT_EQ(f.status, 1) << f.out << f.err;
    }
    EXPECT_EQ(present(), before) << "nothing removed so far";

    // After a run of the operator (no company due, none to rebuild): the prune.
    f = runProgram(KRV_EXECUTABLE, install, {"--run-now"}, 0, {}, keep);
    EXPECT_EQ(f.status, 0) << f.out << f.err;
    EXPECT_NE(f.out.find(" Retencion: eliminados 6 archivos ("), std::string::npos) << f.out;
    std::set<std::string> expected = before;
    for (const auto* list : {&kEmpRemoved, &kEmp1Removed, &kCopiesRemoved}) {
        for (const std::string& name : *list) {
            expected.erase(name);
        }
    }
    expected.erase("EMPCopia-20240101-0300.GDB");
    EXPECT_EQ(present(), expected);
}

}  // namespace
}  // namespace krv::test
