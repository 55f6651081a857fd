// The proof of the backups on the real server, in the test's process: a backup the pass
// made is restored by the server into the scratch database and compared table by table
// with the counts its backup wrote, both logs say so and the scratch file is gone; a
// damaged backup (bytes flipped in the middle, cut short) or one whose restore holds
// other counts is caught with the server's own message; a run proves what fits in its
// budget and the next run goes on; outside the window nothing is proved; a backup a
// rebuild restored counts as proved; a proof the server cannot make (a scratch folder it
// may not write) keeps no result and the next run makes it; a refused state file stays
// as it is and each record it cannot take fails the run; a budget of 0 does nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "Register.h"
#include "base/Progress.h"
#include "maintenance/verify/VerifyState.h"
#include "maintenance/verify/VerifyText.h"

namespace krv::test {
namespace {

namespace fs = std::filesystem;

const std::map<std::string, std::string> kNeverBackedUp{
    {"REALIZABACKUP", "\"S\""}, {"DIAMESBACKUP", "\"00\""}, {"HORABACKUP01", "\"12:45\""}};

bool anyStartsWith(const std::vector<std::string>& lines, const std::string& prefix) {
    return std::any_of(lines.begin(), lines.end(),
                       [&prefix](const std::string& l) { return l.rfind(prefix, 0) == 0; });
}

std::size_t countStartingWith(const std::vector<std::string>& lines, const std::string& prefix) {
    return static_cast<std::size_t>(
        std::count_if(lines.begin(), lines.end(),
                      [&prefix](const std::string& l) { return l.rfind(prefix, 0) == 0; }));
}

// Moves the test's clock on by a few minutes as each proof begins: the budget is counted
// on the program's clock, so a run's share of proofs is known in advance.
class ProofMinutes final : public ProgressSink {
public:
    ProofMinutes(FixedClock& clock, std::chrono::minutes each) : clock_(clock), each_(each) {}
    void showProgress(const std::string& company, const std::string& step,
                      const std::string&) override {
        if (step == ProgressText::kVerify && company != current_) {
            current_ = company;
            clock_.sleepFor(each_);
        } else if (company.empty()) {
            current_.clear();
        }
    }

private:
    FixedClock& clock_;
    std::chrono::minutes each_;
    std::string current_;
};

// Asks the program to stop as the first proof begins, as a signal would.
class StopAtFirstProof final : public ProgressSink {
public:
    explicit StopAtFirstProof(MaintenanceValues& values) : values_(values) {}
    void showProgress(const std::string&, const std::string& step, const std::string&) override {
        if (step == ProgressText::kVerify) {
            values_.StopRequested = true;
        }
    }

private:
    MaintenanceValues& values_;
};

class VerifyPassTest : public RegisterFixture {
protected:
    VerifyPassTest() { clock.setLocal(2024, 5, 3, 23, 0, 0); }

    // Companies 001.. with databases EMP1.GDB.. of `rows` rows each, due for a backup.
    void companies(int count, int rows) {
        createRegister(true);
        for (int i = 1; i <= count; ++i) {
            const std::string n = std::to_string(i);
            addCompany({i, "00" + n, "EMPRESA " + n, "2019",
                        createCompanyDatabase("EMP" + n + ".GDB", rows), kNeverBackedUp});
        }
        writeSettings(backupFolder);
    }
    // The proofs' settings as the default, with the given budget and window.
    void proofs(std::chrono::minutes budget, int windowStart = 22 * 60, int windowEnd = 6 * 60) {
        settings = test::SettingsWith({});
        settings->verify.budget = budget;
        settings->verify.windowStart = windowStart;
        settings->verify.windowEnd = windowEnd;
        restartDatos();
    }
    std::vector<VerifyRecord> records() const {
        return VerifyState(VerifyStatePathIn(install.path().string())).Read();
    }
    std::size_t provedCount() const {
        const std::vector<VerifyRecord> all = records();
        return static_cast<std::size_t>(std::count_if(
            all.begin(), all.end(), [](const VerifyRecord& r) { return r.proved(); }));
    }
    std::string scratch() const { return backupFolder + "Verificacion/" + kVerifyScratchName; }
    // Every company due for a backup again.
    void clearStamps() {
        TDatabaseConnection connection(client);
        ConnectTo(connection, adminPath);
        connection.Execute("UPDATE EMPRESAS SET FECHAULTBACKUP = NULL, HORAULTBACKUP = NULL",
                           false);
    }
};

TEST_F(VerifyPassTest, AGoodBackupIsProvedWithItsTableCountsInTheLogsAndOnlyOnceADay) {
    companies(1, 200);
    proofs(std::chrono::minutes(20));
    datos().BeginRun();
    datos().RealizarBackup();
    datos().VerificarBackups();

    const std::string backupFile = backupFolder + "EMP1-20240503-2300.GBK";
    EXPECT_EQ(datos().FailuresSinceRunBegan(), 0);
    const std::vector<std::string> run = runLogMessages(backupFolder);
    EXPECT_TRUE(contains(run, "   tabla ASIENTOS: 200 escritos, 200 restaurados"));
    const std::string proved = std::string(VerifyText::kProved) + "001 - EMPRESA 1: " + backupFile +
                               ": 1 tablas, 200 registros";
    EXPECT_TRUE(contains(run, proved));
    EXPECT_TRUE(contains(activityMessages(), proved));
    EXPECT_FALSE(fs::exists(scratch()));
    const std::optional<VerifyRecord> record = VerifyState::Find(records(), backupFile);
    ASSERT_TRUE(record.has_value());
    EXPECT_EQ(record->result, kVerifyOk);
    EXPECT_EQ(record->counts, "ASIENTOS=200");

    // The same night, a new backup of the same company waits for the next day.
    fs::copy_file(backupFile, backupFolder + "EMP1-20240503-2330.GBK");
    clock.setLocal(2024, 5, 3, 23, 45, 0);
    datos().BeginRun();
    datos().VerificarBackups();
    EXPECT_EQ(countStartingWith(runLogMessages(backupFolder), VerifyText::kStarts), 1u);
    clock.setLocal(2024, 5, 4, 23, 45, 0);
    datos().VerificarBackups();
    EXPECT_TRUE(anyStartsWith(activityMessages(), std::string(VerifyText::kProved) +
                                                      "001 - EMPRESA 1: " + backupFolder +
                                                      "EMP1-20240503-2330.GBK: "));

    // With the server's full validation of the restored copy, a sound backup still
    // proves good: the server takes the request and finds nothing.
    settings = test::SettingsWith({{"KRV_VERIFY_FULL", "1"}});
    restartDatos();
    const std::vector<TDatosLic::VerifyResult> validated =
        datos().VerifyNow(backupFolder + "EMP1-20240503-2330.GBK");
    ASSERT_EQ(validated.size(), 1u);
    EXPECT_TRUE(validated[0].proved) << validated[0].failure;
    EXPECT_FALSE(fs::exists(scratch()));
}

TEST_F(VerifyPassTest, ADamagedBackupIsCaughtWithTheServersMessageAndTheScratchFileRemoved) {
    companies(1, 200);
    datos().RealizarBackup();
    const std::string original = backupFolder + "EMP1-20240503-2300.GBK";
    const std::string counts = VerifyState::Find(records(), original)->counts;
    ASSERT_EQ(counts, "ASIENTOS=200");

    struct Case {
        const char* name;
        const char* file;
        std::function<void(const std::string&)> damage;
        std::string counts;   // what the backup's output said
        const char* failure;  // a part of the failure
    };
    const auto flipMiddle = [](const std::string& path) {
        std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
        f.seekg(0, std::ios::end);
        const std::streamoff middle = f.tellg() / 2;
        std::string bytes(64, '\0');
        f.seekg(middle);
        f.read(bytes.data(), 64);
        for (char& b : bytes) {
            b = static_cast<char>(~b);
        }
        f.seekp(middle);
        f.write(bytes.data(), 64);
    };
    const auto cutInHalf = [](const std::string& path) {
        fs::resize_file(path, fs::file_size(path) / 2);
    };
    const Case cases[] = {
        {"bytes flipped in the middle", "EMP1-20240503-2301.GBK", flipMiddle, counts,
         "Exiting before completion due to errors"},
        {"cut in half", "EMP1-20240503-2302.GBK", cutInHalf, counts, ""},
        {"a restore with fewer records than the backup wrote", "EMP1-20240503-2303.GBK",
         [](const std::string&) {}, "ASIENTOS=201",
         "tabla ASIENTOS: 201 escritos, 200 restaurados"},
    };
    for (const Case& c : cases) {
        const std::string file = backupFolder + c.file;
        fs::copy_file(original, file);
        c.damage(file);
        // What the backup's output said when it was made (damage after a backup keeps the
        // file's time).
        VerifyRecord made;
        made.backupFile = file;
        made.bytes = fs::file_size(file);
        made.fileSeconds = VerifyState::Find(records(), original)->fileSeconds;
        fs::last_write_time(file, fs::last_write_time(original));
        made.counts = c.counts;
        VerifyState(VerifyStatePathIn(install.path().string())).Record(made);

        const std::vector<TDatosLic::VerifyResult> results = datos().VerifyNow(file);
        ASSERT_EQ(results.size(), 1u) << c.name;
        EXPECT_FALSE(results[0].proved) << c.name;
        EXPECT_NE(results[0].failure, "") << c.name;
        EXPECT_NE(results[0].failure.find(c.failure), std::string::npos)
            << c.name << ": " << results[0].failure;
        EXPECT_EQ(results[0].company, "001 - EMPRESA 1") << c.name;
        EXPECT_FALSE(fs::exists(scratch())) << c.name;
        const std::optional<VerifyRecord> record = VerifyState::Find(records(), file);
        ASSERT_TRUE(record.has_value()) << c.name;
        EXPECT_TRUE(record->failed()) << c.name;
        EXPECT_TRUE(anyStartsWith(activityMessages(), std::string(VerifyText::kFailed) +
                                                          "001 - EMPRESA 1: " + file + ": "))
            << c.name;
    }
}

TEST_F(VerifyPassTest, ARunProvesWhatFitsItsBudgetTheNextGoesOnAndOutsideTheWindowNothing) {
    companies(10, 20);
    proofs(std::chrono::minutes(10));
    datos().RealizarBackup();
    ASSERT_EQ(records().size(), 10u);

    // Outside the window: nothing, not even a run-log header.
    clock.setLocal(2024, 5, 3, 21, 59, 0);
    datos().BeginRun();
    datos().VerificarBackups();
    EXPECT_EQ(provedCount(), 0u);
    EXPECT_FALSE(contains(runLogMessages(backupFolder), VerifyText::kHeader));

    // Each proof takes three minutes of the clock: a budget of ten starts four.
    ProofMinutes minutes(clock, std::chrono::minutes(3));
    datos().SetProgressSink(&minutes);
    const std::size_t expected[] = {4, 8, 10, 10};
    const std::size_t leftLines[] = {6, 2, 0, 0};
    const int minuteOfRun[] = {0, 20, 40, 59};
    for (std::size_t i = 0; i < 4; ++i) {
        clock.setLocal(2024, 5, 3, 23, minuteOfRun[i], 0);
        datos().BeginRun();
        datos().VerificarBackups();
        EXPECT_EQ(provedCount(), expected[i]) << "run " << i;
        EXPECT_EQ(datos().FailuresSinceRunBegan(), 0);
        if (leftLines[i] > 0) {
            EXPECT_TRUE(anyStartsWith(activityMessages(), std::string(VerifyText::kBudgetSpent) +
                                                              "10" + VerifyText::kBudgetLeft +
                                                              std::to_string(leftLines[i])))
                << "run " << i;
        }
    }
    EXPECT_FALSE(fs::exists(scratch()));
}

TEST_F(VerifyPassTest, AStopAskedForDuringAProofEndsItAndTheBackupsLeftWaitAndSaySo) {
    companies(3, 20);
    proofs(std::chrono::minutes(20));
    datos().BeginRun();
    datos().RealizarBackup();
    StopAtFirstProof stop(values);
    datos().SetProgressSink(&stop);
    datos().VerificarBackups();
    EXPECT_EQ(provedCount(), 1u);
    EXPECT_EQ(datos().FailuresSinceRunBegan(), 0);
    const std::string left = std::string(VerifyText::kStopLeft) + "2";
    EXPECT_TRUE(contains(activityMessages(), left));
    EXPECT_TRUE(contains(runLogMessages(backupFolder), left));
    EXPECT_FALSE(fs::exists(scratch()));
}

TEST_F(VerifyPassTest, AProofTheServerCannotMakeKeepsNoResultAndTheNextRunMakesIt) {
    companies(1, 200);
    proofs(std::chrono::minutes(20));
    datos().BeginRun();
    datos().RealizarBackup();
    const std::string backupFile = backupFolder + "EMP1-20240503-2300.GBK";

    // A scratch folder only root may write: the server cannot create the scratch
    // database in it. The backup is not at fault: no result, and a line that says why.
    const std::string folder = backupFolder + "Verificacion";
    fs::create_directory(folder);
    fs::permissions(folder, fs::perms::owner_all);
    datos().BeginRun();
    datos().VerificarBackups();
    EXPECT_EQ(datos().FailuresSinceRunBegan(), 1);
    const std::string notMade =
        std::string(VerifyText::kNotMade) + "001 - EMPRESA 1: " + backupFile + ": ";
    EXPECT_TRUE(anyStartsWith(activityMessages(), notMade));
    EXPECT_TRUE(anyStartsWith(runLogMessages(backupFolder), notMade));
    EXPECT_FALSE(anyStartsWith(activityMessages(), VerifyText::kFailed));
    const std::optional<VerifyRecord> waiting = VerifyState::Find(records(), backupFile);
    ASSERT_TRUE(waiting.has_value());
    EXPECT_EQ(waiting->result, "");
    EXPECT_EQ(waiting->counts, "ASIENTOS=200");

    // Mended (gone: the pass makes it again for the server), the next run of the same
    // night proves it.
    fs::remove(folder);
    clock.setLocal(2024, 5, 3, 23, 30, 0);
    datos().BeginRun();
    datos().VerificarBackups();
    EXPECT_EQ(datos().FailuresSinceRunBegan(), 0);
    const std::optional<VerifyRecord> proved = VerifyState::Find(records(), backupFile);
    ASSERT_TRUE(proved.has_value());
    EXPECT_EQ(proved->result, kVerifyOk);
}

TEST_F(VerifyPassTest, ARefusedStateFileIsLeftAsItIsAndEveryRecordThatCannotBeKeptFailsTheRun) {
    companies(1, 200);
    proofs(std::chrono::minutes(20));
    datos().BeginRun();
    datos().RealizarBackup();
    const std::string statePath = VerifyStatePathIn(install.path().string());
    fs::permissions(statePath, fs::perms::group_write, fs::perm_options::add);
    const std::string before = install.read(kVerifyStateName);
    ASSERT_NE(before.find("ASIENTOS=200"), std::string::npos);

    // A backup whose counts cannot be kept: the backup stands, its turn failed.
    clearStamps();
    clock.setLocal(2024, 5, 3, 23, 10, 0);
    datos().BeginRun();
    datos().RealizarBackup();
    EXPECT_TRUE(fs::exists(backupFolder + "EMP1-20240503-2310.GBK"));
    EXPECT_EQ(datos().FailuresSinceRunBegan(), 1);
    EXPECT_TRUE(anyStartsWith(activityMessages(), VerifyText::kCountsNotKept));
    EXPECT_TRUE(anyStartsWith(runLogMessages(backupFolder), VerifyText::kCountsNotKept));
    EXPECT_EQ(install.read(kVerifyStateName), before);

    // A proof made at once whose result cannot be kept.
    const std::vector<TDatosLic::VerifyResult> results =
        datos().VerifyNow(backupFolder + "EMP1-20240503-2310.GBK");
    ASSERT_EQ(results.size(), 1u);
    EXPECT_TRUE(results[0].proved) << results[0].failure;
    EXPECT_EQ(datos().FailuresSinceRunBegan(), 2);
    EXPECT_TRUE(anyStartsWith(activityMessages(), VerifyText::kResultNotKept));
    EXPECT_EQ(install.read(kVerifyStateName), before);

    // The proofs after a run: nothing chosen, a failure, the file as it was.
    datos().BeginRun();
    datos().VerificarBackups();
    EXPECT_EQ(datos().FailuresSinceRunBegan(), 1);
    EXPECT_TRUE(anyStartsWith(activityMessages(), VerifyText::kNotChosen));
    EXPECT_EQ(install.read(kVerifyStateName), before);
}

// KRV_VERIFY_BUDGET=0 turns the proofs off: inside their window, the pass reads neither the
// register nor the state file and writes nothing. A pass that read them would fail on a
// refused state file, or write its header and "time spent" lines with a believed one.
TEST_F(VerifyPassTest, ABudgetOfZeroInsideTheWindowLeavesEverythingUndone) {
    companies(1, 200);
    proofs(std::chrono::minutes(0));  // 23:00, inside the window
    datos().BeginRun();
    datos().RealizarBackup();
    const std::string statePath = VerifyStatePathIn(install.path().string());
    const std::string backupFile = backupFolder + "EMP1-20240503-2300.GBK";
    ASSERT_TRUE(VerifyState::Find(records(), backupFile).has_value());

    for (const bool refused : {false, true}) {
        SCOPED_TRACE(refused ? "state file refused" : "state file believed");
        // A run as the program makes it: the backups, then the proofs.
        clock.setLocal(2024, 5, 3, 23, refused ? 40 : 20, 0);
        datos().BeginRun();
        datos().RealizarBackup();
        if (refused) {
            fs::permissions(statePath, fs::perms::group_write, fs::perm_options::add);
        }
        const std::string before = install.read(kVerifyStateName);
        const fs::file_time_type changed = fs::last_write_time(statePath);
        const int failures = datos().FailuresSinceRunBegan();
        const std::size_t activityLines = activity.lines().size();
        const std::size_t runLogLines = runLogMessages(backupFolder).size();
        datos().VerificarBackups();
        EXPECT_EQ(datos().FailuresSinceRunBegan(), failures);
        EXPECT_EQ(activity.lines().size(), activityLines) << activity.lines().back();
        EXPECT_EQ(runLogMessages(backupFolder).size(), runLogLines);
        EXPECT_EQ(install.read(kVerifyStateName), before);
        EXPECT_EQ(fs::last_write_time(statePath), changed);
        EXPECT_FALSE(fs::exists(backupFolder + "Verificacion"));
    }
}

}  // namespace
}  // namespace krv::test
