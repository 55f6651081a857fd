// A maintenance run: the order of the passes, dropped errors, the operator's flag and
// runs that never overlap.
#include "app/MaintenanceRunner.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <stdexcept>

#include "platform/InstallationLock.h"
#include "support/TempDir.h"

namespace krv {
namespace {

// Stand-in passes of our own code, scripted per test.
class ScriptedPasses final : public MaintenancePasses {
public:
    // Keeps a reference to the same MaintenanceValues the runner is given, so each pass can record
    // the ManualRun flag as it stands while that pass runs.
    explicit ScriptedPasses(MaintenanceValues& shared) : values(shared) {}
    void RealizarBackup() override {
        // The entry is recorded before the hook runs, so a hook that throws still leaves it: the
        // failed-backup test expects exactly "backup manual=1".
        calls.push_back(std::string("backup manual=") + (values.ManualRun ? "1" : "0"));
        if (onBackup) {
            onBackup();
        }
    }
    void RealizarBackupRestore() override {
        calls.push_back(std::string("cycle manual=") + (values.ManualRun ? "1" : "0"));
        if (onCycle) {
            onCycle();
        }
    }
    int FailuresSinceRunBegan() const override { return failures; }
    // Zeroing the count at the start of each run is what lets a failure counted in one run leave
    // the next run Succeeded.
    void BeginRun() override { failures = 0; }
    void RecoverAtStartUp() override {
        calls.push_back("recover");
        if (onRecover) {
            onRecover();
        }
    }
    void TellOperator(bool failed) override {
        told.push_back(failed);
        if (onTell) {
            onTell();
        }
    }
    void PruneAfterRun() override { calls.push_back("prune"); }
    // Counts every end of a run and adds failuresAtEnd to the run's failures, so a test can make
    // keeping the end a failure after every pass has gone through.
    void EndRun() override {
        ++endRuns;
        failures += failuresAtEnd;
    }
    std::string InstallationLockPath() const override { return lockPath; }
    void ReportLockRefused(const std::string& path, const std::string& error) override {
        // The error is appended only when it is not empty, so a lock held elsewhere is recorded as
        // "refused <path>" and a lock that could not be taken as "refused <path> <error>".
        calls.push_back("refused " + path + (error.empty() ? "" : " " + error));
    }

    MaintenanceValues& values;
    std::string lockPath;
    std::vector<std::string> calls;
    std::function<void()> onBackup;
    std::function<void()> onCycle;
    std::function<void()> onRecover;
    std::function<void()> onTell;
    // Each telling of the operator, whether the run had failed.
    std::vector<bool> told;
    int failures = 0;
    int endRuns = 0;
    int failuresAtEnd = 0;
};

// Members are built in declaration order, so values exists before passes and runner, which both
// keep references to it.
class MaintenanceRunnerTest : public ::testing::Test {
protected:
    MaintenanceValues values;
    ScriptedPasses passes{values};
    MaintenanceRunner runner{passes, values};
};

// run(false) is a timer run: backup, cycle and prune run in that order with the flag at 0, and
// busy() is false again once run returns.
TEST_F(MaintenanceRunnerTest, TimerRunIsNotManual) {
    EXPECT_EQ(runner.run(false), RunOutcome::Succeeded);
    EXPECT_EQ(passes.calls,
              (std::vector<std::string>{"backup manual=0", "cycle manual=0", "prune"}));
    EXPECT_FALSE(runner.busy());
}

// The end of each run is kept for the schedule however the run ended, and a failure to
// keep it is one of the run's.
TEST_F(MaintenanceRunnerTest, EveryRunsEndIsKeptAndItsFailureCounts) {
    EXPECT_EQ(runner.run(false), RunOutcome::Succeeded);
    EXPECT_EQ(passes.endRuns, 1);
    // A backup that throws fails the run, yet EndRun is still called, so the end is kept on the
    // failing path too.
    passes.onBackup = [] { throw std::runtime_error("no connection"); };
    EXPECT_EQ(runner.run(false), RunOutcome::Failed);
    EXPECT_EQ(passes.endRuns, 2);
    passes.onBackup = nullptr;
    // Every pass succeeds here; the one failure EndRun adds is enough for Failed, so the outcome
    // is judged only after EndRun.
    passes.failuresAtEnd = 1;
    EXPECT_EQ(runner.run(false), RunOutcome::Failed);
    EXPECT_EQ(passes.endRuns, 3);
}

TEST_F(MaintenanceRunnerTest, ManualRunIsSetDuringTheRunAndClearedAfter) {
    EXPECT_EQ(runner.run(true), RunOutcome::Succeeded);
    EXPECT_EQ(passes.calls,
              (std::vector<std::string>{"backup manual=1", "cycle manual=1", "prune"}));
    EXPECT_FALSE(values.ManualRun);
}

TEST_F(MaintenanceRunnerTest, ErrorFromBackupPassSkipsTheCycleAndIsDropped) {
    // The exception stops at the runner: the cycle and prune are never called, yet the flag is
    // cleared and busy() is false.
    passes.onBackup = [] { throw std::runtime_error("ALTER TABLE failed"); };
    EXPECT_EQ(runner.run(true), RunOutcome::Failed);
    EXPECT_EQ(passes.calls, (std::vector<std::string>{"backup manual=1"}));
    EXPECT_FALSE(values.ManualRun);
    EXPECT_FALSE(runner.busy());
}

TEST_F(MaintenanceRunnerTest, ErrorFromTheCycleIsDroppedAndNothingIsPruned) {
    // An int is thrown rather than a std::exception, so exceptions of any type are dropped; after
    // a failed cycle, prune is not called.
    passes.onCycle = [] { throw 42; };
    EXPECT_EQ(runner.run(false), RunOutcome::Failed);
    EXPECT_EQ(passes.calls, (std::vector<std::string>{"backup manual=0", "cycle manual=0"}));
}

TEST_F(MaintenanceRunnerTest, AReportedFailureMakesTheRunFail) {
    // A failure reported through the count, with nothing thrown, fails the run; once the hook is
    // gone the next run succeeds because BeginRun zeroed the count.
    passes.onBackup = [this] { ++passes.failures; };
    EXPECT_EQ(runner.run(false), RunOutcome::Failed);
    passes.onBackup = nullptr;
    EXPECT_EQ(runner.run(false), RunOutcome::Succeeded) << "failures are counted per run";
}

// What the telling counts (a notification that failed, a refused setting of it) fails
// the run it tells of.
TEST_F(MaintenanceRunnerTest, AFailureCountedWhileTellingMakesTheRunFail) {
    EXPECT_EQ(runner.run(false), RunOutcome::Succeeded);
    EXPECT_EQ(passes.told, std::vector<bool>{false}) << "every run is offered to the telling";
    passes.onTell = [this] { ++passes.failures; };
    EXPECT_EQ(runner.run(false), RunOutcome::Failed);
    // told is false both times because the passes had not failed; the failure counted during the
    // telling fails the run afterwards, while an exception thrown from it changes nothing.
    EXPECT_EQ(passes.told, (std::vector<bool>{false, false}));
    passes.onTell = [] { throw std::runtime_error("nobody to tell"); };
    EXPECT_EQ(runner.run(false), RunOutcome::Succeeded) << "what escapes it is not counted";
}

// The recovery at start-up tells the operator only of a journal it could not put right,
// and only when asked to (a run that follows at once tells it otherwise).
TEST_F(MaintenanceRunnerTest, TheRecoveryAtStartUpTellsOnlyOfAFailure) {
    EXPECT_EQ(runner.recoverAtStartUp(), RunOutcome::Succeeded);
    EXPECT_TRUE(passes.told.empty()) << "nothing put right, or all of it: no word";
    // A failure counted during recovery makes it Failed and by default tells the operator with
    // failed=true; recoverAtStartUp(false) returns Failed without telling.
    passes.onRecover = [this] { ++passes.failures; };
    EXPECT_EQ(runner.recoverAtStartUp(), RunOutcome::Failed);
    EXPECT_EQ(passes.told, std::vector<bool>{true});
    EXPECT_EQ(runner.recoverAtStartUp(false), RunOutcome::Failed);
    EXPECT_EQ(passes.told, std::vector<bool>{true}) << "left to the run that follows";
}

TEST_F(MaintenanceRunnerTest, ARunStartedDuringARunStartsNothing) {
    RunOutcome nested = RunOutcome::Succeeded;
    passes.onBackup = [&] {
        // calls holds one entry when the outer backup's hook fires, so the nested run is tried
        // once; it returns Skipped, calls no pass and leaves the flag at the outer run's 0.
        if (passes.calls.size() == 1) {
            nested = runner.run(true);
        }
    };
    EXPECT_EQ(runner.run(false), RunOutcome::Succeeded);
    EXPECT_EQ(nested, RunOutcome::Skipped);
    EXPECT_EQ(passes.calls,
              (std::vector<std::string>{"backup manual=0", "cycle manual=0", "prune"}));
    EXPECT_FALSE(values.ManualRun) << "the skipped run must not touch the running run's flag";
}

TEST(MaintenanceValues, IntervalFromTheTexts) {
    MaintenanceValues values;
    EXPECT_EQ(values.IntervalMilliseconds(), 0);
    values.setInterval("00", "30");
    // No interval gives 0; "00" hours and "30" minutes give 30 × 60 × 1000 = 1800000 ms, and with
    // "x" as minutes only the hour counts, 3600000 ms.
    EXPECT_EQ(values.IntervalMilliseconds(), 1800000);
    values.setInterval("01", "x");
    EXPECT_EQ(values.IntervalMilliseconds(), 3600000);
}

}  // namespace
}  // namespace krv

namespace krv {
namespace {

// Another instance of the program holds the installation's lock (an flock on another
// open file description conflicts as another process's would).
TEST_F(MaintenanceRunnerTest, NothingStartsWhileAnotherInstanceHoldsTheInstallationLock) {
    test::TempDir dir;
    passes.lockPath = dir.folder() + "krvbackup.lock";
    std::string error;
    // The test process takes the lock itself through its own open of the file, and HeldByAnother
    // sees that as another holder.
    std::optional<InstallationLock> other = InstallationLock::TryAcquire(passes.lockPath, error);
    ASSERT_TRUE(other) << error;
    EXPECT_TRUE(InstallationLock::HeldByAnother(passes.lockPath));

    // Run and recovery both return Busy, report the refusal with an empty error, call no pass and
    // leave the flag down.
    EXPECT_EQ(runner.run(true), RunOutcome::Busy);
    EXPECT_EQ(runner.recoverAtStartUp(), RunOutcome::Busy);
    EXPECT_FALSE(values.ManualRun);
    EXPECT_EQ(passes.calls, (std::vector<std::string>{"refused " + passes.lockPath,
                                                      "refused " + passes.lockPath}));

    // Once the other holder is gone, recovery and a run go through, and the lock is free again
    // after the run.
    other.reset();
    passes.calls.clear();
    EXPECT_EQ(runner.recoverAtStartUp(), RunOutcome::Succeeded);
    EXPECT_EQ(runner.run(false), RunOutcome::Succeeded);
    EXPECT_EQ(passes.calls,
              (std::vector<std::string>{"recover", "backup manual=0", "cycle manual=0", "prune"}));
    EXPECT_FALSE(InstallationLock::HeldByAnother(passes.lockPath)) << "released after the run";
}

TEST_F(MaintenanceRunnerTest, ALockThatCannotBeTakenIsReportedAndNothingStarts) {
    test::TempDir dir;
    // A link in the lock's place is never followed.
    passes.lockPath = dir.folder() + "krvbackup.lock";
    // The link points at a name that does not exist; the run returns Busy, the refusal carries an
    // error starting with the path and a colon, and nothing is created at the link's target.
    std::filesystem::create_symlink(dir.folder() + "elsewhere", passes.lockPath);
    EXPECT_EQ(runner.run(false), RunOutcome::Busy);
    ASSERT_EQ(passes.calls.size(), 1u);
    EXPECT_EQ(passes.calls[0].rfind("refused " + passes.lockPath + " " + passes.lockPath + ": ", 0),
              0u)
        << passes.calls[0];
    EXPECT_FALSE(dir.exists("elsewhere"));
}

}  // namespace
}  // namespace krv
