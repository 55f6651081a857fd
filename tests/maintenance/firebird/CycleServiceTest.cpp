// The backup-restore cycle with a database service that misbehaves: a stand-in init
// script in /etc/init.d in front of the real one (firebird3.0), whose stop outlasts the
// wait for it or whose start fails, once, twice or always. Whatever the service does, the
// turn ends with the service running and the database online at its path, or with the
// journal kept so that a later recovery starts it. The 20-second pause goes through the
// test's clock; the service's waits are real. One slow stop outlasts the real 60-second
// wait (over a minute); the other outlasts a wait shortened to 2 seconds.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "Register.h"
#include "server/ServiceManager.h"

namespace krv::test {
namespace {

// An init script in /etc/init.d that stands in for the database service while it lives
// (KRV_SERVICE names it): the real script behind it, except that its start fails while
// the control folder holds "starts-fail", fails as many times as "failing-starts" says
// (counting down, the file removed at the last), and its stop first sleeps the seconds that
// "stop-delay" holds (the file is then removed). While "slow-start" is there, a start
// reports the service running at once and starts the real server only that many seconds
// later, as a service manager may report a forking daemon running before it listens.
// Going, it waits for its own stop or start commands
// still running, removes itself and leaves the real service running.
class StandInService {
public:
    explicit StandInService(const std::string& controlFolder)
        : name_("krvtest-fb-" + std::to_string(::getpid())), script_("/etc/init.d/" + name_) {
        std::ofstream out(script_);
        out << "#!/bin/sh\n"
               "# A stand-in for the database service in krvbackup's tests: remove it.\n"
               "control='"
            << controlFolder
            << "'\n"
               "case \"${1:-}\" in\n"
               "start)\n"
               "    [ -e \"$control/starts-fail\" ] && exit 1\n"
               "    if [ -e \"$control/failing-starts\" ]; then\n"
               "        left=$(cat \"$control/failing-starts\")\n"
               "        if [ \"$left\" -gt 1 ]; then\n"
               "            echo $((left - 1)) > \"$control/failing-starts\"\n"
               "        else\n"
               "            rm -f \"$control/failing-starts\"\n"
               "        fi\n"
               "        exit 1\n"
               "    fi\n"
               "    if [ -e \"$control/slow-start\" ]; then\n"
               "        touch \"$control/pretend-running\"\n"
               "        setsid sh -c \"sleep $(cat \"$control/slow-start\"); exec "
            << kServiceScript
            << " start\" </dev/null >/dev/null 2>&1 &\n"
               "        exit 0\n"
               "    fi ;;\n"
               "status)\n"
               "    [ -e \"$control/pretend-running\" ] && exit 0 ;;\n"
               "stop)\n"
               "    rm -f \"$control/pretend-running\"\n"
               "    if [ -e \"$control/stop-delay\" ]; then\n"
               "        delay=$(cat \"$control/stop-delay\"); rm -f \"$control/stop-delay\"\n"
               "        sleep \"$delay\"\n"
               "    fi ;;\n"
               "esac\n"
               "exec "
            << kServiceScript << " \"$@\"\n";
        out.close();
        std::filesystem::permissions(script_, std::filesystem::perms::owner_all |
                                                  std::filesystem::perms::group_read |
                                                  std::filesystem::perms::group_exec);
        ::setenv("KRV_SERVICE", name_.c_str(), 1);
    }
    ~StandInService() {
        ::unsetenv("KRV_SERVICE");
        // A slow stop left running would stop the server after the start below.
        WaitForStrayServiceCommands(name_, std::chrono::minutes(3));
        std::filesystem::remove(script_);
        StartDatabaseService();
    }
    StandInService(const StandInService&) = delete;
    StandInService& operator=(const StandInService&) = delete;

    const std::string& name() const { return name_; }

private:
    std::string name_;
    std::string script_;
};

class CycleServiceTest : public RegisterFixture {
protected:
    CycleServiceTest() {
        values.ManualRun = true;
        createRegister(true);
        path = createCompanyDatabase("EMP1.GDB", 200);
        addCompany({1, "001", "EMPRESA UNO", "2019", path, kRebuildOn});
        writeSettings(backupFolder);
        before = inodeOf(path);
        // Bounded: a stop still under way is waited for this long at most.
        datos().SetServiceSettleLimit(std::chrono::minutes(3));
    }

    // The batch file, in the installation folder, which is also the stand-in's control
    // folder: what it touches there takes effect on the second stop and start.
    void batchFile(const std::string& script) {
        install.write("gfixonline.Bat", "#!/bin/sh\n" + script + "\n");
        std::filesystem::permissions(install.path() / "gfixonline.Bat",
                                     std::filesystem::perms::owner_all);
    }

    // The database at its path is online and holds its rows.
    void expectDatabaseOnline() {
        EXPECT_FALSE(CompanyDatabase(client, ServerPassword()).Header(path).shutDown);
        TDatabaseConnection connection(client);
        ConnectTo(connection, path);
        EXPECT_EQ(RowsOf(connection, "SELECT COUNT(*), MAX(ID) FROM ASIENTOS"),
                  std::vector<std::string>{"200|199"});
    }
    void expectNotSwapped() {
        EXPECT_EQ(inodeOf(path), before);
        EXPECT_FALSE(std::filesystem::exists(dir.folder() + "EMP1Copia-20240503-1430.GDB"));
        EXPECT_FALSE(std::filesystem::exists(dir.folder() + "EMP1Restore-20240503-1430.GDB"));
        EXPECT_EQ(adminRows("SELECT FECHAULTRESTORE FROM EMPRESAS"),
                  std::vector<std::string>{"<null>"});
    }
    void expectSwapped() {
        EXPECT_NE(inodeOf(path), before);
        EXPECT_EQ(inodeOf(dir.folder() + "EMP1Copia-20240503-1430.GDB"), before);
        EXPECT_FALSE(std::filesystem::exists(dir.folder() + "EMP1Restore-20240503-1430.GDB"));
    }

    std::string path;
    ino_t before = 0;
    StandInService service{install.folder()};
};

TEST_F(CycleServiceTest, AFirstStopThatOutlastsItsWaitEndsWithTheServiceRunning) {
    batchFile("exit 0");
    // Longer than the real wait of 60 seconds.
    install.write("stop-delay", "70");

    datos().RealizarBackupRestore();

    EXPECT_TRUE(contains(activityMessages(),
                         " NO se pudo hacer Stop al Servicio: 001 - EMPRESA "
                         "UNOMensaje: SERVICE_STOP_PENDING"));
    EXPECT_TRUE(DatabaseServiceRuns());
    EXPECT_EQ(JournalsIn(install), std::vector<std::string>{});
    expectNotSwapped();
    expectDatabaseOnline();
}

TEST_F(CycleServiceTest, ASecondStopThatOutlastsItsWaitEndsWithTheOriginalOnlineAndRunning) {
    // The first stop is quick; the second lasts twice the wait given to it.
    datos().SetServiceWaitLimit(std::chrono::seconds(2));
    batchFile("echo 6 > stop-delay");

    datos().RealizarBackupRestore();

    EXPECT_TRUE(contains(activityMessages(),
                         " NO se pudo hacer Stop al Servicio, no se renombra: 001 - EMPRESA "
                         "UNOMensaje: SERVICE_STOP_PENDING"));
    EXPECT_TRUE(DatabaseServiceRuns());
    EXPECT_EQ(JournalsIn(install), std::vector<std::string>{});
    expectNotSwapped();
    expectDatabaseOnline();
}

TEST_F(CycleServiceTest, AFirstStartThatFailsOnceIsTriedAgain) {
    batchFile("exit 0");
    install.write("failing-starts", "1");

    datos().RealizarBackupRestore();

    EXPECT_TRUE(contains(runLogMessages(backupFolder),
                         " NO se pudo iniciar el Servicio: 001 - EMPRESA UNOMensaje: "
                         "SERVICE_STOPPED"));
    EXPECT_FALSE(install.exists("failing-starts")) << "the stand-in's starts failed";
    EXPECT_TRUE(DatabaseServiceRuns());
    EXPECT_EQ(JournalsIn(install), std::vector<std::string>{});
    expectNotSwapped();
    expectDatabaseOnline();
}

TEST_F(CycleServiceTest, ASecondStartThatFailsTwiceIsTriedAgainAfterTheSwap) {
    // The turn's own start and the first start of the put-back fail.
    batchFile("echo 2 > failing-starts");

    datos().RealizarBackupRestore();

    EXPECT_TRUE(contains(runLogMessages(backupFolder),
                         " NO se pudo iniciar el Servicio: 001 - EMPRESA UNOMensaje: "
                         "SERVICE_STOPPED"));
    EXPECT_FALSE(install.exists("failing-starts")) << "the stand-in's starts failed";
    EXPECT_TRUE(DatabaseServiceRuns());
    EXPECT_EQ(JournalsIn(install), std::vector<std::string>{});
    expectSwapped();
    expectDatabaseOnline();
}

TEST_F(CycleServiceTest, AStartThatAlwaysFailsKeepsTheJournalUntilARecoveryStartsTheService) {
    batchFile("touch starts-fail");

    // With the service down the admin database is out of reach, which ends the pass.
    EXPECT_THROW(datos().RealizarBackupRestore(), std::exception);

    EXPECT_FALSE(DatabaseServiceRuns());
    const std::vector<std::string> journals = JournalsIn(install);
    ASSERT_EQ(journals.size(), 1u);
    const std::vector<std::string> messages = activityMessages();
    EXPECT_TRUE(contains(messages, " ATENCION: el Servicio no quedo iniciado: SERVICE_STOPPED"));
    EXPECT_TRUE(contains(messages,
                         " ATENCION: ciclo interrumpido sin resolver, no se reconstruye hasta que "
                         "se resuelva: " +
                             install.folder() + journals[0]));
    expectSwapped();

    // The service can start again; the next start of the program puts it right.
    std::filesystem::remove(install.path() / "starts-fail");
    datos().BeginRun();
    datos().RecoverAtStartUp();

    EXPECT_TRUE(DatabaseServiceRuns());
    EXPECT_EQ(JournalsIn(install), std::vector<std::string>{});
    EXPECT_EQ(datos().FailuresSinceRunBegan(), 0);
    EXPECT_TRUE(contains(activityMessages(),
                         " Ciclo interrumpido en: " + path + " Servicio: SERVICE_RUNNING"));
    expectSwapped();
    expectDatabaseOnline();
}

TEST_F(CycleServiceTest, AFirstStartThatAlwaysFailsIsTriedAgainByTheNextRun) {
    batchFile("exit 0");
    install.write("starts-fail", "");

    try {
        datos().RealizarBackupRestore();
    } catch (const std::exception&) {
        // With the service down the admin database is out of reach.
    }

    EXPECT_FALSE(DatabaseServiceRuns());
    ASSERT_EQ(JournalsIn(install).size(), 1u) << "the start still owed";
    EXPECT_EQ(inodeOf(path), before);

    // The service can start again: the next run's preparation starts it before it
    // connects, and the database was never touched.
    std::filesystem::remove(install.path() / "starts-fail");
    datos().BeginRun();
    datos().PrepararConexion();

    EXPECT_TRUE(DatabaseServiceRuns());
    EXPECT_EQ(JournalsIn(install), std::vector<std::string>{});
    EXPECT_EQ(datos().FailuresSinceRunBegan(), 0);
    expectNotSwapped();
    expectDatabaseOnline();
}

TEST_F(CycleServiceTest, AServerThatAnswersSecondsAfterItsStartIsWaitedFor) {
    batchFile("exit 0");
    install.write("slow-start", "5");

    datos().BeginRun();
    datos().RealizarBackupRestore();

    EXPECT_EQ(datos().FailuresSinceRunBegan(), 0) << ::testing::PrintToString(activityMessages());
    EXPECT_TRUE(DatabaseServiceRuns());
    EXPECT_EQ(JournalsIn(install), std::vector<std::string>{});
    expectSwapped();
    expectDatabaseOnline();
    std::filesystem::remove(install.path() / "slow-start");
}

TEST_F(CycleServiceTest, ARecoveryWaitsForAServerThatAnswersSecondsAfterItsStart) {
    // A turn cut short after its first stop: nothing moved yet, the service stopped.
    const std::string copy = dir.folder() + "EMP1Copia-20240503-1430.GDB";
    const std::string restore = dir.folder() + "EMP1Restore-20240503-1430.GDB";
    CycleJournals(install.folder()).forDatabase(path).Begin({path, copy, restore, "", ""});
    ASSERT_EQ(std::system((std::string(kServiceScript) + " stop >/dev/null 2>&1").c_str()), 0);
    install.write("slow-start", "5");

    global.ReadAdminSettings();
    datos().BeginRun();
    datos().RecoverAtStartUp();

    EXPECT_EQ(datos().FailuresSinceRunBegan(), 0) << ::testing::PrintToString(activityMessages());
    EXPECT_TRUE(contains(activityMessages(),
                         " Ciclo interrumpido en: " + path + " Servicio: SERVICE_RUNNING"));
    EXPECT_TRUE(DatabaseServiceRuns());
    EXPECT_EQ(JournalsIn(install), std::vector<std::string>{});
    expectNotSwapped();
    expectDatabaseOnline();
    std::filesystem::remove(install.path() / "slow-start");
}

}  // namespace
}  // namespace krv::test
