// The batch file in a backup-restore turn on the real server, when it is not run: a file
// that cannot be run is reported in both logs with why, a missing one in the run log as
// before; either way the restored database is checked and swapped in, without a pause.
// The pause after its start ends with the batch file; taken whole (KRV_BATCH_PAUSE_ALWAYS)
// it goes through the test's clock: KRV_BATCH_PAUSE seconds, 20 without it. A value of
// either that cannot be read refuses the rebuild before anything is stopped.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <optional>

#include "Register.h"
#include "Volume.h"

namespace krv::test {
namespace {

// True when the lines hold `expected` as consecutive lines.
struct NotRunCase {
    const char* name;
    bool fileThere;  // a script without execute permission; otherwise no file at all
    std::string runLogLine;
    std::string activityLine;  // "" when the activity log has none
};

void PrintTo(const NotRunCase& notRun, std::ostream* out) {
    *out << notRun.name;
}

const NotRunCase kCases[] = {
    {"NotExecutable", true,
     " gfixonline.Bat no se ejecutó, no tiene permiso de ejecución: 001 - EMPRESA UNO",
     " gfixonline.Bat no se ejecutó, no tiene permiso de ejecución: 001 - EMPRESA UNO"},
    {"Missing", false, " No se encontró el archivo gfixonline.Bat", ""},
};

class BatchFileCycleTest : public RegisterFixture,
                           public ::testing::WithParamInterface<NotRunCase> {
protected:
    ~BatchFileCycleTest() override {
        // Whatever a test did, the server runs afterwards.
        StartDatabaseService();
    }
};

TEST_P(BatchFileCycleTest, ABatchFileNotRunIsReportedTrulyAndTheCheckedSwapGoesOn) {
    const NotRunCase& notRun = GetParam();
    createRegister(true);
    const std::string path = createCompanyDatabase("EMP1.GDB", 20);
    addCompany({1, "001", "EMPRESA UNO", "2019", path, kRebuildOn});
    writeSettings(backupFolder);
    values.ManualRun = true;
    if (notRun.fileThere) {
        install.write("gfixonline.Bat", "#!/bin/sh\ntouch batch-ran.txt\n");
        std::filesystem::permissions(
            install.path() / "gfixonline.Bat",
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    }
    const ino_t before = inodeOf(path);
    const auto started = clock.now();

    datos().RealizarBackupRestore();

    EXPECT_EQ(clock.now() - started, std::chrono::seconds(0)) << "no pause: nothing runs";
    EXPECT_FALSE(install.exists("batch-ran.txt"));
    EXPECT_NE(inodeOf(path), before) << "rebuilt: the check after the batch file passed";
    EXPECT_EQ(inodeOf(dir.folder() + "EMP1Copia-20240503-1430.GDB"), before);
    EXPECT_EQ(adminRows("SELECT FECHAULTRESTORE, HORAULTRESTORE FROM EMPRESAS"),
              std::vector<std::string>{"2024-05-03 00:00:00.0000|14:30"});

    const std::vector<std::string> run = runLogMessages(backupFolder);
    EXPECT_TRUE(containsInOrder(run, {" Archivo Backup: " + backupFolder + "EMP1-20240503-1430.GBK",
                                      notRun.runLogLine, " Finaliza BackupRestore "}))
        << ::testing::PrintToString(run);
    std::vector<std::string> expectedActivity{" Restore Finalizado: 001 - EMPRESA UNO"};
    if (!notRun.activityLine.empty()) {
        expectedActivity.push_back(notRun.activityLine);
    }
    expectedActivity.push_back(" Renombra Archivo Restaurado: 001 - EMPRESA UNO");
    const std::vector<std::string> messages = activityMessages();
    EXPECT_TRUE(containsInOrder(messages, expectedActivity)) << ::testing::PrintToString(messages);
}

INSTANTIATE_TEST_SUITE_P(Kinds, BatchFileCycleTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<NotRunCase>& instance) {
                             return std::string(instance.param.name);
                         });

// The pause after the batch file's start: it ends when the batch file has ended, and is
// taken whole only with KRV_BATCH_PAUSE_ALWAYS; a batch file still running at its end is
// waited for (KRV_BATCH_TIMEOUT). The test's clock moves only with a pause taken whole; the
// wait for a running batch file is the real one, so the marker the batch file writes at
// its end shows that the turn waited for it (a batch file still running when the turn
// goes on is killed).
struct PauseCase {
    const char* name;
    const char* setting;         // KRV_BATCH_PAUSE; nullptr: unset
    const char* always;          // KRV_BATCH_PAUSE_ALWAYS; nullptr: unset
    const char* script;          // the batch file, after "#!/bin/sh"
    std::chrono::seconds pause;  // what the turn asked the test's clock to sleep
    const char* swapStamp;       // of the activity line of the swap
};

void PrintTo(const PauseCase& pause, std::ostream* out) {
    *out << pause.name;
}

const PauseCase kPauseCases[] = {
    {"EndsAtOnceNoPause", nullptr, nullptr, "touch batch-ended.txt", std::chrono::seconds(0),
     "05/03/24 - 14:30:07"},
    {"RunsThreeSecondsWaitedForWithinThePause", nullptr, nullptr, "sleep 3; touch batch-ended.txt",
     std::chrono::seconds(0), "05/03/24 - 14:30:07"},
    {"RunsPastThePauseWaitedForToItsEnd", "1", nullptr, "sleep 3; touch batch-ended.txt",
     std::chrono::seconds(0), "05/03/24 - 14:30:07"},
    {"AlwaysTwentySecondsByDefault", nullptr, "1", "touch batch-ended.txt",
     std::chrono::seconds(20), "05/03/24 - 14:30:27"},
    {"AlwaysTheSetting", "45", "1", "touch batch-ended.txt", std::chrono::seconds(45),
     "05/03/24 - 14:30:52"},
    {"AlwaysOffAsSet", "45", "0", "touch batch-ended.txt", std::chrono::seconds(0),
     "05/03/24 - 14:30:07"},
};

class BatchPauseCycleTest : public RegisterFixture {
protected:
    BatchPauseCycleTest() {
        createRegister(true);
        path = createCompanyDatabase("EMP1.GDB", 20);
        addCompany({1, "001", "EMPRESA UNO", "2019", path, kRebuildOn});
        writeSettings(backupFolder);
        values.ManualRun = true;
        batchFile("exit 0");
    }
    ~BatchPauseCycleTest() override { StartDatabaseService(); }
    void batchFile(const std::string& script) {
        install.write("gfixonline.Bat", "#!/bin/sh\n" + script + "\n");
        std::filesystem::permissions(install.path() / "gfixonline.Bat",
                                     std::filesystem::perms::owner_all);
    }

    std::string path;
};

class BatchPauseSettingTest : public BatchPauseCycleTest,
                              public ::testing::WithParamInterface<PauseCase> {};

TEST_P(BatchPauseSettingTest, TheTurnWaitsForTheBatchFileAndPausesAsSetBeforeTheSwap) {
    const PauseCase& c = GetParam();
    std::optional<ScopedEnv> setting;
    if (c.setting != nullptr) {
        setting.emplace("KRV_BATCH_PAUSE", c.setting);
    }
    std::optional<ScopedEnv> always;
    if (c.always != nullptr) {
        always.emplace("KRV_BATCH_PAUSE_ALWAYS", c.always);
    }
    batchFile(c.script);
    const ino_t before = inodeOf(path);
    const auto started = clock.now();

    datos().RealizarBackupRestore();

    EXPECT_EQ(clock.now() - started, c.pause);
    EXPECT_TRUE(install.exists("batch-ended.txt")) << "the batch file ran to its end";
    EXPECT_NE(inodeOf(path), before) << "rebuilt";
    EXPECT_TRUE(contains(activity.lines(), std::string(c.swapStamp) +
                                               " Renombra Archivo Restaurado: 001 - EMPRESA UNO"))
        << ::testing::PrintToString(activity.lines());
    EXPECT_EQ(datos().FailuresSinceRunBegan(), 0);
}

INSTANTIATE_TEST_SUITE_P(Settings, BatchPauseSettingTest, ::testing::ValuesIn(kPauseCases),
                         [](const ::testing::TestParamInfo<PauseCase>& instance) {
                             return std::string(instance.param.name);
                         });

struct UnreadablePause {
    const char* variable;
    const char* value;
    const char* why;
};

void PrintTo(const UnreadablePause& pause, std::ostream* out) {
    *out << pause.variable;
}

class UnreadablePauseTest : public BatchPauseCycleTest,
                            public ::testing::WithParamInterface<UnreadablePause> {};

TEST_P(UnreadablePauseTest, APauseThatCannotBeReadRefusesTheRebuildBeforeAnyStop) {
    const UnreadablePause& c = GetParam();
    const ScopedEnv setting(c.variable, c.value);
    const ino_t before = inodeOf(path);

    datos().RealizarBackupRestore();

    const std::string refused =
        " No se reconstruye, la pausa tras gfixonline.Bat no se puede leer: 001 - EMPRESA UNO: " +
        std::string(c.variable) + "=" + c.value + " is not valid: " + c.why;
    EXPECT_TRUE(contains(activityMessages(), refused))
        << ::testing::PrintToString(activityMessages());
    EXPECT_TRUE(contains(runLogMessages(backupFolder), refused));
    const std::vector<std::string> lines = activity.lines();
    EXPECT_TRUE(std::none_of(lines.begin(), lines.end(), [](const std::string& line) {
        return line.find("Stop al Servicio") != std::string::npos;
    })) << ::testing::PrintToString(lines);
    EXPECT_EQ(inodeOf(path), before);
    EXPECT_FALSE(install.exists("krvbackup-ciclo.journal"));
    EXPECT_EQ(adminRows("SELECT FECHAULTRESTORE FROM EMPRESAS"),
              std::vector<std::string>{"<null>"});
    EXPECT_GT(datos().FailuresSinceRunBegan(), 0);
}

const UnreadablePause kUnreadablePauses[] = {
    {"KRV_BATCH_PAUSE", "20s", "whole seconds from 0 to 600"},
    {"KRV_BATCH_PAUSE_ALWAYS", "on", "1 (yes, true, si) or 0 (no, false)"},
};

INSTANTIATE_TEST_SUITE_P(Settings, UnreadablePauseTest, ::testing::ValuesIn(kUnreadablePauses),
                         [](const ::testing::TestParamInfo<UnreadablePause>& instance) {
                             std::string name = instance.param.variable;
                             name.erase(std::remove(name.begin(), name.end(), '_'), name.end());
                             return name;
                         });

}  // namespace
}  // namespace krv::test
