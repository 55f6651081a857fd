// Whatever the operator must act on reaches them, as runs of the program itself
// (--run-now) on the real server show it: a journal of an interrupted rebuild that
// cannot be put right, a refused setting of a step, a removal of retention that failed,
// a refused setting of the notification itself. Each is a failure of the run: exit
// status 1, the run's failures in the metrics file, the notification program told why.
// A notification that fails is one too, and `--check` warns of it until one succeeds.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "Register.h"
#include "maintenance/offsite/OffsiteState.h"
#include "maintenance/rebuild/CycleJournal.h"
#include "maintenance/rebuild/CycleText.h"
#include "maintenance/reports/NotifyText.h"
#include "maintenance/reports/RunSummary.h"
#include "maintenance/retention/RetentionText.h"
#include "support/RunProgram.h"

namespace krv::test {
namespace {

namespace fs = std::filesystem;

const std::map<std::string, std::string> kNeverBackedUp{
    {"REALIZABACKUP", "\"S\""}, {"DIAMESBACKUP", "\"00\""}, {"HORABACKUP01", "\"12:45\""}};
const std::map<std::string, std::string> kNoBackups{{"REALIZABACKUP", "\"N\""}};

// A line of a text (the first by default), without its end; "" past the last.
std::string lineOf(const std::string& text, std::size_t line = 0) {
    std::istringstream in(text);
    std::string read;
    for (std::size_t i = 0; i <= line; ++i) {
        if (!std::getline(in, read)) {
            return {};
        }
    }
    return read;
}

class OperatorWordTest : public RegisterFixture {
protected:
    // A notification program of the test's that keeps its input in told.txt and ends with
    // the status; the KRV_NOTIFY_COMMAND setting that names it.
    std::string notifier(int status) {
        install.write("aviso.sh",
                      "#!/bin/sh\ncat > \"$HOME/told.txt\"\nexit " + std::to_string(status) + "\n");
        fs::permissions(install.path() / "aviso.sh", fs::perms::owner_all);
        return "KRV_NOTIFY_COMMAND=" + install.folder() + "aviso.sh";
    }
    Finished runNow(std::vector<std::string> environment) {
        fs::remove(install.path() / "told.txt");
        return runProgram(KRV_EXECUTABLE, install, {"--run-now", "--metrics", metricsPath()}, 0,
                          std::chrono::milliseconds(0), environment);
    }
    Finished check() {
        return runProgram(KRV_EXECUTABLE, install, {"--check", "--metrics", metricsPath()});
    }
    std::string metricsPath() const { return install.folder() + "krvbackup.prom"; }
    // The value of a sample of the metrics file; "" when it has none.
    std::string metric(const std::string& name) const {
        std::ifstream in(metricsPath());
        std::string line;
        while (std::getline(in, line)) {
            if (line.rfind(name + " ", 0) == 0) {
                return line.substr(name.size() + 1);
            }
        }
        return {};
    }
    std::string told() const {
        return install.exists("told.txt") ? install.read("told.txt") : std::string();
    }
};

// A folder that even root cannot remove from while this lives.
class Immutable {
public:
    explicit Immutable(std::string folder) : folder_(std::move(folder)) {
        made_ = std::system(("chattr +i '" + folder_ + "'").c_str()) == 0;
    }
    ~Immutable() {
        if (made_) {
            (void)std::system(("chattr -i '" + folder_ + "'").c_str());
        }
    }
    Immutable(const Immutable&) = delete;
    Immutable& operator=(const Immutable&) = delete;
    bool made() const { return made_; }

private:
    std::string folder_;
    bool made_ = false;
};

// Each case: a good company backed up, and one thing the operator must act on. The run
// fails, the metrics count it, the notification program (run only after failures) gets
// the summary with the line that says why.
TEST_F(OperatorWordTest, WhatTheOperatorMustActOnFailsTheRunAndIsTold) {
    createRegister(true);
    const std::string good = createCompanyDatabase("UNO.GDB", 20);
    addCompany({1, "001", "UNO", "2019", good, kNeverBackedUp});
    fs::create_directories(dir.path() / "db");
    dir.write("db/DOS.GDB", "not a database: never backed up, only pruned");
    addCompany({2, "002", "DOS", "2019", dir.folder() + "db/DOS.GDB", kNoBackups});
    writeSettings(backupFolder);
    const std::string journal = install.folder() + "krvbackup-ciclo.journal";
    std::unique_ptr<Immutable> immutable;

    const struct {
        const char* what;
        std::function<void()> plant;
        std::vector<std::string> environment;
        std::string toldLine;  // a line of the summary
        std::function<void()> mend;
    } cases[] = {
        {"a journal nobody may believe",
         [&] {
             CycleJournal(journal).Begin(
                 {good, dir.folder() + "UNOCopia-20240101-0300.GDB", "", "", ""});
             ::chmod(journal.c_str(), 0666);
         },
         {},
         "  ATENCION: el diario del ciclo no se usa, no se mueve nada: ",
         [&] { fs::remove(journal); }},
        {"a refused retention setting",
         [] {},
         {"KRV_KEEP_LAST=7d"},
         std::string("  ") + RunSummary::FirstLine(RetentionText::kBadSetting) +
             " KRV_KEEP_LAST=7d",
         [] {}},
        {"a removal of retention that failed",
         [&] {
             dir.write("db/DOSCopia-20240101-0300.GDB", "old copy");
             dir.write("db/DOSCopia-20240301-0300.GDB", "newer copy");
             immutable = std::make_unique<Immutable>(dir.folder() + "db");
             ASSERT_TRUE(immutable->made()) << "chattr +i is needed here";
         },
         {"KRV_KEEP_COPIES=1"},
         "  Retencion: no se pudo eliminar " + dir.folder() + "db/DOSCopia-20240101-0300.GDB: ",
         [&] {
             immutable.reset();
             EXPECT_TRUE(dir.exists("db/DOSCopia-20240101-0300.GDB"));
         }},
        {"a refused time limit of the off-site copy",
         [] {},
         {"KRV_OFFSITE_COMMAND=" + install.folder() + "aviso.sh", "KRV_OFFSITE_TIMEOUT=5m"},
         "  001 - UNO: ATENCION: copia externa no se ejecutó, KRV_OFFSITE_TIMEOUT=5m",
         [&] { fs::remove(install.path() / kOffsiteStateName); }},
        {"a refused setting of the proofs",
         [] {},
         {"KRV_VERIFY_BUDGET=lots"},
         "  ATENCION: verificacion de backups desactivada en esta pasada: KRV_VERIFY_BUDGET=lots",
         [] {}},
        {"a refused free reserve (a step that fails the company's turn)",
         [] {},
         {"KRV_FREE_RESERVE=lots"},
         "  001 - UNO: Espacio libre insuficiente, no se hace Backup: 001 - UNO: "
         "KRV_FREE_RESERVE=lots",
         [] {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        {
            TDatabaseConnection connection(client);
            ConnectTo(connection, adminPath);
            connection.Execute("UPDATE EMPRESAS SET FECHAULTBACKUP = NULL, HORAULTBACKUP = NULL",
                               false);
        }
        c.plant();
        std::vector<std::string> environment = c.environment;
        environment.push_back(notifier(0));
        const Finished f = runNow(environment);
        c.mend();
        EXPECT_EQ(f.status, 1) << f.out << f.err;
        EXPECT_NE(metric("krvbackup_last_run_failures"), "0");
        EXPECT_NE(metric("krvbackup_last_run_failures"), "");
        const std::string text = told();
        EXPECT_EQ(lineOf(text).rfind("krvbackup: ", 0), 0u) << text;
        EXPECT_NE(text.find("\n" + c.toldLine), std::string::npos) << c.toldLine << "\n" << text;
    }
}

// The journal stays until the operator resolves it: every run fails, not only the first.
TEST_F(OperatorWordTest, AnUnresolvedJournalFailsEveryRunUntilItIsResolved) {
    createRegister(true);
    const std::string good = createCompanyDatabase("UNO.GDB", 20);
    addCompany({1, "001", "UNO", "2019", good, kNoBackups});
    writeSettings(backupFolder);
    const std::string journal = install.folder() + "krvbackup-ciclo.journal";
    CycleJournal(journal).Begin({good, dir.folder() + "UNOCopia-20240101-0300.GDB", "", "", ""});
    ::chmod(journal.c_str(), 0666);
    for (int run = 0; run < 2; ++run) {
        const Finished f = runNow({notifier(0)});
        EXPECT_EQ(f.status, 1) << run << f.out << f.err;
        EXPECT_EQ(metric("krvbackup_last_run_failures"), "1") << "counted once a run";
        EXPECT_NE(told().find(CycleText::kJournalRefused + 1), std::string::npos) << told();
    }
    fs::remove(journal);
    const Finished f = runNow({notifier(0)});
    EXPECT_EQ(f.status, 0) << f.out << f.err;
    EXPECT_EQ(metric("krvbackup_last_run_failures"), "0");
    EXPECT_FALSE(install.exists("told.txt"));
}

// A refused KRV_NOTIFY_ALWAYS or KRV_NOTIFY_TIMEOUT stands in with its default: a run
// with a failed backup is still told, the line after the subject names the refusal.
TEST_F(OperatorWordTest, ARefusedNotificationSettingStillTellsAFailedRun) {
    createRegister(true);
    addCompany({1, "001", "PERDIDA", "2019", dir.folder() + "NOESTA.GDB", kNeverBackedUp});
    writeSettings(backupFolder);
    for (const char* refused : {"KRV_NOTIFY_ALWAYS=on", "KRV_NOTIFY_TIMEOUT=5m"}) {
        SCOPED_TRACE(refused);
        const Finished f = runNow({notifier(0), refused});
        EXPECT_EQ(f.status, 1) << f.out << f.err;
        const std::string text = told();
        EXPECT_EQ(lineOf(text), "krvbackup: fallas en 1 de 1 empresas") << text;
        const std::string named =
            RunSummary::FirstLine(NotifyText::kNotifyDefaults) + " " + refused + " is not valid";
        EXPECT_EQ(lineOf(text, 1).rfind(named, 0), 0u) << named << "\n" << text;
        EXPECT_NE(text.find("\n  001 - PERDIDA: "), std::string::npos) << text;
    }
}

// A notification that fails is a failure of the run, in the metrics and a WARNING of
// `--check` until a notification succeeds.
TEST_F(OperatorWordTest, AFailedNotificationWarnsUntilOneSucceeds) {
    createRegister(true);
    addCompany({1, "001", "UNO", "2019", createCompanyDatabase("UNO.GDB", 20), kNoBackups});
    writeSettings(backupFolder);
    const std::string warning = "last notification of the operator failed (";

    Finished f = runNow({notifier(3), "KRV_NOTIFY_ALWAYS=1"});
    EXPECT_EQ(f.status, 1) << f.out << f.err;
    EXPECT_TRUE(install.exists("told.txt")) << "it ran";
    EXPECT_EQ(metric("krvbackup_last_notification_failed"), "1");
    EXPECT_EQ(metric("krvbackup_last_run_failures"), "1");
    f = check();
    EXPECT_EQ(f.status, 1) << f.out << f.err;
    EXPECT_NE(lineOf(f.out).find(warning), std::string::npos) << f.out;
    EXPECT_NE(f.out.find(std::string(", FAILED: ") +
                         RunSummary::FirstLine(NotifyText::kNotifyFailed) + " 3\n"),
              std::string::npos)
        << f.out;
    EXPECT_EQ(metric("krvbackup_last_notification_failed"), "1") << "--check writes it too";

    // A run without a notification due changes nothing.
    f = runNow({notifier(3)});
    EXPECT_EQ(f.status, 0) << f.out << f.err;
    EXPECT_NE(lineOf(check().out).find(warning), std::string::npos);

    f = runNow({notifier(0), "KRV_NOTIFY_ALWAYS=1"});
    EXPECT_EQ(f.status, 0) << f.out << f.err;
    EXPECT_EQ(metric("krvbackup_last_notification_failed"), "0");
    f = check();
    EXPECT_EQ(f.out.find(warning), std::string::npos) << f.out;
    EXPECT_NE(f.out.find("\nlast notification of the operator "), std::string::npos) << f.out;
}

// A state file the program may not believe is never rewritten: the run says it cannot
// keep how the notification ended, and `--check` says the file is not read.
TEST_F(OperatorWordTest, AStateFileThatIsRefusedIsLeftAsItIs) {
    createRegister(true);
    addCompany({1, "001", "UNO", "2019", createCompanyDatabase("UNO.GDB", 20), kNoBackups});
    writeSettings(backupFolder);
    install.write("krvbackup-notify.state", "# planted\nok\t2024-05-03 14:30\tx\t\n");
    ::chmod((install.folder() + "krvbackup-notify.state").c_str(), 0666);

    Finished f = runNow({notifier(0), "KRV_NOTIFY_ALWAYS=1"});
    EXPECT_EQ(f.status, 1) << f.out << f.err;
    EXPECT_NE(f.out.find(NotifyText::kNotifyStateFailed), std::string::npos) << f.out;
    EXPECT_EQ(install.read("krvbackup-notify.state"), "# planted\nok\t2024-05-03 14:30\tx\t\n");
    f = check();
    EXPECT_NE(lineOf(f.out).find("notification state not read: "), std::string::npos) << f.out;
}

}  // namespace
}  // namespace krv::test
