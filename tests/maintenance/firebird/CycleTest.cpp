// The backup-restore cycle on the real server and the real database service. The
// 20-second pause goes through the test's clock; the service's waits are real.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>

#include "Register.h"
#include "maintenance/verify/VerifyState.h"
#include "server/ServiceManager.h"

namespace krv::test {
namespace {

// The system's service manager, refusing the stops it is told to refuse.
class RefusingStops final : public ServiceManager {
public:
    // Counts every stop request from 1 and refuses only the one whose number equals
    // refuseStopNumber. For example, 2 lets the first stop through and refuses the second. Every
    // other call goes to the system's manager.
    explicit RefusingStops(int refuseStopNumber)
        : real_(MakeSystemServiceManager()), refuse_(refuseStopNumber) {}
    ServiceHandle openManager(const std::string& m, const std::optional<std::string>& d,
                              std::uint32_t a) override {
        return real_->openManager(m, d, a);
    }
    ServiceHandle openService(ServiceHandle m, const std::string& n, std::uint32_t a) override {
        return real_->openService(m, n, a);
    }
    bool queryStatus(ServiceHandle s, ServiceStatus& status) override {
        return real_->queryStatus(s, status);
    }
    bool start(ServiceHandle s) override { return real_->start(s); }
    // A refused stop still fills in status from a real query, so the caller reports the service's
    // actual state, such as SERVICE_RUNNING, and returns false without stopping anything. Later
    // stops are forwarded again.
    bool controlStop(ServiceHandle s, ServiceStatus& status) override {
        if (++stops_ == refuse_) {
            real_->queryStatus(s, status);
            return false;
        }
        return real_->controlStop(s, status);
    }
    bool enumActiveDependents(ServiceHandle s, std::vector<std::string>& names) override {
        return real_->enumActiveDependents(s, names);
    }
    bool closeHandle(ServiceHandle h) override { return real_->closeHandle(h); }
    std::uint32_t tickCount() override { return real_->tickCount(); }
    void sleep(std::uint32_t ms) override { real_->sleep(ms); }

private:
    // Owns the system manager that all the forwarded calls use.
    std::unique_ptr<ServiceManager> real_;
    int refuse_;
    // Number of stop requests seen so far, compared with refuse_ before each one is forwarded.
    int stops_ = 0;
};

// Each test in this fixture is a manual run.
class CycleTest : public RegisterFixture {
protected:
    CycleTest() { values.ManualRun = true; }
    ~CycleTest() override {
        // Whatever a test did, the server runs afterwards.
        StartDatabaseService();
    }

    // One company with 200 rows, marked for the cycle; its database path.
    std::string oneCompany(const std::string& file = "EMP1.GDB") {
        createRegister(true);
        const std::string path = createCompanyDatabase(file, 200);
        addCompany({1, "001", "EMPRESA UNO", "2019", path, kRebuildOn});
        writeSettings(backupFolder);
        return path;
    }
    // Writes gfixonline.Bat into the installation folder as a shell script and makes it executable
    // by its owner. The tests below show it runs from that folder and receives the restore file's
    // path as its first argument.
    void batchFile(const std::string& script) {
        install.write("gfixonline.Bat", "#!/bin/sh\n" + script + "\n");
        std::filesystem::permissions(install.path() / "gfixonline.Bat",
                                     std::filesystem::perms::owner_all);
    }
    // Opens a new connection each time and returns one "count|max" row, e.g. "200|199" for the 200
    // rows oneCompany creates.
    std::vector<std::string> companyRows(const std::string& path) {
        TDatabaseConnection connection(client);
        ConnectTo(connection, path);
        return RowsOf(connection, "SELECT COUNT(*), MAX(ID) FROM ASIENTOS");
    }
    std::string pageSize(const std::string& path) {
        TDatabaseConnection connection(client);
        ConnectTo(connection, path);
        return RowsOf(connection, "SELECT MON$PAGE_SIZE FROM MON$DATABASE").at(0);
    }
};

// File names carry the test clock's 20240503-1430. Comparing inodes shows the former file was
// renamed rather than copied: it keeps its inode under the copy name, while a new inode sits at
// the path.
TEST_F(CycleTest, AWholeTurnRebuildsTheDatabaseAndKeepsTheFormerOne) {
    const std::string path = oneCompany();
    // Records the batch file's first argument in the installation folder so it can be compared
    // with the restore file's name.
    batchFile("printf '%s' \"$1\" > batch-argument.txt");
    const ino_t before = inodeOf(path);

    datos().RealizarBackupRestore();

    const std::string restoreFile = dir.folder() + "EMP1Restore-20240503-1430.GDB";
    const std::string copyFile = dir.folder() + "EMP1Copia-20240503-1430.GDB";
    const std::string backupFile = backupFolder + "EMP1-20240503-1430.GBK";
    EXPECT_NE(inodeOf(path), before) << "a new file at the database's path";
    EXPECT_EQ(inodeOf(copyFile), before) << "the former database under the copy name";
    EXPECT_FALSE(std::filesystem::exists(restoreFile));
    EXPECT_TRUE(std::filesystem::exists(backupFile));
    EXPECT_EQ(companyRows(path), std::vector<std::string>{"200|199"});
    // The rebuilt database must have an 8192-byte page size.
    EXPECT_EQ(pageSize(path), "8192");
    EXPECT_EQ(install.read("batch-argument.txt"), restoreFile);
    EXPECT_EQ(adminRows("SELECT FECHAULTRESTORE, HORAULTRESTORE FROM EMPRESAS"),
              std::vector<std::string>{"2024-05-03 00:00:00.0000|14:30"});
    // A turn that finished leaves no journal behind.
    EXPECT_EQ(JournalsIn(install), std::vector<std::string>{});
    EXPECT_EQ(datos().FailuresSinceRunBegan(), 0);
    // The rebuild restored its backup and compared it with the database: the backup
    // counts as proved, with the counts its backup wrote.
    const std::optional<VerifyRecord> proof = VerifyState::Find(
        VerifyState(VerifyStatePathIn(install.path().string())).Read(), backupFile);
    // The backup file has a proof record written by the rebuild, carrying the row counts from the
    // backup.
    ASSERT_TRUE(proof.has_value());
    EXPECT_EQ(proof->result, kVerifyByRebuild);
    EXPECT_EQ(proof->counts, "ASIENTOS=200");

    // The exact sequence of activity messages for a clean turn, from the first stop through to the
    // rename.
    EXPECT_EQ(activityMessages(), (std::vector<std::string>{
                                      " Inicio Backup-Restore: 001 - EMPRESA UNO",
                                      " Stop al Servicio: 001 - EMPRESA UNO",
                                      " Servicio Iniciado: 001 - EMPRESA UNO",
                                      " Inicia Backup: 001 - EMPRESA UNO",
                                      " Inicia Restore: 001 - EMPRESA UNO",
                                      " Restore Finalizado: 001 - EMPRESA UNO",
                                      " Renombra Archivo Restaurado: 001 - EMPRESA UNO",
                                  }));
    // The run log for the same turn, including its "[raw] " lines, ending with the closing line.
    EXPECT_EQ(runLogMessages(backupFolder), (std::vector<std::string>{
                                                "[raw] ",
                                                " Inicio BackupRestore: ===> ",
                                                "[raw] ",
                                                " Inicio BackupRestore: 001 - EMPRESA UNO",
                                                " Archivo Backup: " + backupFile,
                                                " Finaliza BackupRestore ",
                                                "[raw] ",
                                                "[raw] ",
                                                " <=== Fin Backup ",
                                            }));
}

TEST_F(CycleTest, ARestoreThatFailsLeavesTheDatabaseUntouched) {
    const std::string path = oneCompany();
    // A folder where the restore file should go: the server cannot create it.
    const std::string restoreFile = dir.folder() + "EMP1Restore-20240503-1430.GDB";
    // A directory occupies the restore file's name, so the restore cannot create its file there.
    std::filesystem::create_directory(restoreFile);
    batchFile("touch batch-ran.txt");
    const ino_t before = inodeOf(path);

    datos().RealizarBackupRestore();

    EXPECT_EQ(inodeOf(path), before);
    EXPECT_FALSE(std::filesystem::exists(dir.folder() + "EMP1Copia-20240503-1430.GDB"));
    EXPECT_TRUE(std::filesystem::is_directory(restoreFile)) << "not the restore's own file";
    // After a failed restore the batch file never runs, so it leaves no marker.
    EXPECT_FALSE(install.exists("batch-ran.txt")) << "no batch file after a failed restore";
    EXPECT_EQ(companyRows(path), std::vector<std::string>{"200|199"}) << "online again";
    EXPECT_EQ(adminRows("SELECT FECHAULTRESTORE FROM EMPRESAS"),
              std::vector<std::string>{"<null>"});
    const std::vector<std::string> run = runLogMessages(backupFolder);
    ASSERT_GE(run.size(), 6u);
    // The sixth run-log line must begin with the restore error text, tested as a prefix with rfind
    // at 0.
    EXPECT_EQ(run[5].rfind(" Error n Restore: ", 0), 0u) << run[5];
    EXPECT_NE(std::find(run.begin(), run.end(), " No terminado BackupRestoer "), run.end());
    const std::vector<std::string> messages = activityMessages();
    ASSERT_GE(messages.size(), 2u);
    // The last two activity messages must be the restore error and then the notice that the
    // database is back online.
    const std::string restoreError = messages[messages.size() - 2];
    EXPECT_EQ(restoreError.rfind(" Error en Restore: ", 0), 0u) << restoreError;
    EXPECT_NE(restoreError.find("001 - EMPRESA UNO"), std::string::npos);
    EXPECT_EQ(messages.back(), " Base de datos en linea de nuevo: " + path);
    EXPECT_EQ(JournalsIn(install), std::vector<std::string>{});
    EXPECT_EQ(datos().FailuresSinceRunBegan(), 1);
}

// With an unknown service name, every company fails to stop, so neither is rebuilt and each counts
// as one failure, two in total.
TEST_F(CycleTest, AMissingServiceIsReportedForEveryCompany) {
    createRegister(true);
    addCompany({1, "001", "UNO", "2019", createCompanyDatabase("A.GDB", 1), kRebuildOn});
    addCompany({2, "002", "DOS", "2019", createCompanyDatabase("B.GDB", 1), kRebuildOn});
    writeSettings(backupFolder);
    settings = test::SettingsWith({{"KRV_SERVICE", "no-such-database-service"}});
    datos().RealizarBackupRestore();
    EXPECT_EQ(activityMessages(),
              (std::vector<std::string>{
                  " Inicio Backup-Restore: 001 - UNO",
                  " NO se pudo hacer Stop al Servicio: 001 - UNOMensaje: Error de Apertura en SCM "
                  "o Servicio",
                  " Inicio Backup-Restore: 002 - DOS",
                  " NO se pudo hacer Stop al Servicio: 002 - DOSMensaje: Error de Apertura en SCM "
                  "o Servicio",
              }));
    EXPECT_EQ(runLogMessages(backupFolder),
              (std::vector<std::string>{"[raw] ", " Inicio BackupRestore: ===> ", "[raw] ",
                                        " Inicio BackupRestore: 001 - UNO",
                                        " Inicio BackupRestore: 002 - DOS", " <=== Fin Backup "}));
    EXPECT_EQ(datos().FailuresSinceRunBegan(), 2);
}

// A database path ending in .FDB is skipped before anything touches it, so its inode stays the
// same.
TEST_F(CycleTest, APathWithoutGdbIsPassedOver) {
    createRegister(true);
    const std::string path = createCompanyDatabase("EMP1.FDB", 5);
    addCompany({1, "001", "UNO", "2019", path, kRebuildOn});
    writeSettings(backupFolder);
    const ino_t before = inodeOf(path);
    datos().RealizarBackupRestore();
    EXPECT_EQ(inodeOf(path), before);
    EXPECT_EQ(activityMessages(),
              (std::vector<std::string>{" Inicio Backup-Restore: 001 - UNO",
                                        " No se reconstruye, el archivo no es .GDB: 001 - UNO"}));
}

// The first rename, from the database to the copy name, goes through. The second, from the restore
// file to the path, is refused. Later calls go through again, which lets the former database be
// renamed back.
TEST_F(CycleTest, ASecondRenameThatFailsPutsTheFormerDatabaseBack) {
    const std::string path = oneCompany();
    const ino_t before = inodeOf(path);
    int renames = 0;
    datos().SetRenamer(
        [&renames](const std::string& from, const std::string& to, std::string& error) {
            if (++renames == 2) {
                error = "refused for the test";
                return false;
            }
            return RenameNoReplace(from, to, error);
        });
    datos().RealizarBackupRestore();
    EXPECT_EQ(inodeOf(path), before) << "the former database is back at its path";
    EXPECT_FALSE(std::filesystem::exists(dir.folder() + "EMP1Copia-20240503-1430.GDB"));
    EXPECT_FALSE(std::filesystem::exists(dir.folder() + "EMP1Restore-20240503-1430.GDB"))
        << "the restore file that was not swapped in is removed";
    EXPECT_EQ(companyRows(path), std::vector<std::string>{"200|199"}) << "and the server opens it";
    EXPECT_EQ(adminRows("SELECT FECHAULTRESTORE FROM EMPRESAS"),
              std::vector<std::string>{"<null>"});
    const std::vector<std::string> messages = activityMessages();
    EXPECT_NE(
        std::find(messages.begin(), messages.end(), " No se pudo renombrar: refused for the test"),
        messages.end());
    EXPECT_NE(
        std::find(messages.begin(), messages.end(), " Base de datos original en su lugar: " + path),
        messages.end());
}

TEST_F(CycleTest, ABatchFileThatHangsStopsTheSwap) {
    const std::string path = oneCompany();
    // The batch file sleeps far longer than the one-second limit set below.
    batchFile("sleep 600");
    settings = test::SettingsWith({});
    settings->batchTimeout = std::chrono::seconds(1);
    // The pause is spent waiting for the batch file: a short one, then the time limit.
    settings->batchPause = std::chrono::seconds(1);
    // Rebuilt after the settings change so the cycle uses the shorter timeout and pause.
    restartDatos();
    const ino_t before = inodeOf(path);
    datos().RealizarBackupRestore();
    EXPECT_EQ(inodeOf(path), before);
    EXPECT_TRUE(contains(activityMessages(),
                         " gfixonline.Bat no terminó a tiempo, no se renombra: 001 - EMPRESA UNO"));
    EXPECT_EQ(companyRows(path), std::vector<std::string>{"200|199"}) << "online again";
    EXPECT_EQ(adminRows("SELECT FECHAULTRESTORE FROM EMPRESAS"),
              std::vector<std::string>{"<null>"});
}

TEST_F(CycleTest, ASecondStopThatFailsLeavesTheServiceRunningAndSwapsNothing) {
    const std::string path = oneCompany();
    // The first stop goes through and only the second is refused.
    datos().SetServiceManager(std::make_unique<RefusingStops>(2));
    const ino_t before = inodeOf(path);
    datos().RealizarBackupRestore();
    EXPECT_EQ(inodeOf(path), before);
    EXPECT_TRUE(contains(activityMessages(),
                         " NO se pudo hacer Stop al Servicio, no se renombra: 001 - EMPRESA "
                         "UNOMensaje: SERVICE_RUNNING"));
    // Starting the service again reports it as already running, since the refused stop left it up.
    EXPECT_EQ(datos().IniciarServicio(), "SERVICE_RUNNING");
    EXPECT_EQ(companyRows(path), std::vector<std::string>{"200|199"});
}

TEST_F(CycleTest, AdminDatabaseGoneAfterTheSwapEndsTheCycleAndTheNextPassClosesTheLog) {
    oneCompany();
    // The batch file moves the admin database away, so the cycle cannot reach it after the swap
    // and throws.
    batchFile("mv '" + adminPath + "' '" + adminPath + ".lejos'");
    EXPECT_THROW(datos().RealizarBackupRestore(), std::exception);
    // The throw leaves the run log open. The next PrepararConexion has to close it.
    EXPECT_TRUE(log.IsRunLogOpen());
    datos().PrepararConexion();
    EXPECT_FALSE(log.IsRunLogOpen());
    const std::vector<std::string> run = runLogMessages(backupFolder);
    // The log ends with the backup file line, which was written before the admin database
    // disappeared.
    EXPECT_EQ(run.back(), " Archivo Backup: " + backupFolder + "EMP1-20240503-1430.GBK");
}

// Recreates a turn killed between its two renames: a journal started, the service stopped, and the
// database already under the copy name.
TEST_F(CycleTest, ATurnCutShortBetweenTheRenamesIsPutRightByTheNextPass) {
    const std::string path = oneCompany();
    const std::string copy = dir.folder() + "EMP1Copia-20240503-1430.GDB";
    // What a kill between the two renames, with the service stopped, leaves behind.
    CycleJournal(install.folder() + "krvbackup-ciclo.journal")
        .Begin({path, copy, dir.folder() + "EMP1Restore-20240503-1430.GDB", "", ""});
    EXPECT_EQ(datos().DetenerServicio(), "SERVICE_STOPPED");
    std::string error;
    ASSERT_TRUE(RenameNoReplace(path, copy, error)) << error;

    // The next pass reads the journal, renames the copy back to the path, removes the journal and
    // starts the server again.
    datos().PrepararConexion();

    EXPECT_TRUE(std::filesystem::exists(path));
    EXPECT_FALSE(std::filesystem::exists(copy));
    EXPECT_EQ(JournalsIn(install), std::vector<std::string>{});
    EXPECT_EQ(companyRows(path), std::vector<std::string>{"200|199"}) << "the server runs again";
    const std::vector<std::string> messages = activityMessages();
    EXPECT_NE(std::find(messages.begin(), messages.end(),
                        " Se restituye la base de datos: " + path + " <- " + copy),
              messages.end());
    const std::vector<std::string> run = runLogMessages(backupFolder);
    EXPECT_NE(std::find(run.begin(), run.end(),
                        " Se restituye la base de datos: " + path + " <- " + copy),
              run.end());
}

}  // namespace
}  // namespace krv::test
