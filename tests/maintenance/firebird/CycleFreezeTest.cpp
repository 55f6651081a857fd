// The freeze of the backup-restore cycle on the real server: another client commits a
// row every ~50 ms into the company database at its path, as SYSDBA, through the whole
// turn. Every commit the server reported as done must be in the database at the path
// after the turn, whether the turn swapped or not; attempts while the database is frozen
// get the server's shutdown error. And the last guard: when something does reach the
// frozen database (here the batch file, as SYSDBA), the swap is refused. The 20-second
// pause goes through the test's clock.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <set>
#include <thread>

#include "Register.h"
#include "base/Progress.h"

namespace krv::test {
namespace {

// The step the turn is at, as its progress tells it.
class StepTracker final : public ProgressSink {
public:
    void showProgress(const std::string&, const std::string& step, const std::string&) override {
        std::lock_guard lock(mutex_);
        step_ = step;
    }
    std::string step() const {
        std::lock_guard lock(mutex_);
        return step_;
    }

private:
    mutable std::mutex mutex_;
    std::string step_;
};

// One insert and commit of the writer: the row's id, the step of the turn at that moment,
// and the error text when it failed (empty when the server reported the commit done).
struct Attempt {
    int id;
    std::string step;
    std::string error;
};

// Another client of the company database: from start until stop it inserts a row and
// commits, every ~50 ms, as SYSDBA through its own attachment to the database at its path.
// When an attempt fails it records the server's message and attaches again.
class Writer {
public:
    Writer(std::shared_ptr<const FbClient> client, const StepTracker& steps)
        : client_(std::move(client)), steps_(steps) {}
    ~Writer() { stop(); }
    Writer(const Writer&) = delete;
    Writer& operator=(const Writer&) = delete;

    void start(const std::string& path) {
        path_ = path;
        thread_ = std::thread([this] { run(); });
    }
    void stop() {
        stopping_ = true;
        if (thread_.joinable()) {
            thread_.join();
        }
    }
    // Waits until the writer has committed `more` rows beyond those it has committed so
    // far (a guard against a writer that never gets going, not a measure).
    bool commitsMore(int more) const {
        const int target = commits_ + more;
        for (int i = 0; i < 600 && commits_ < target; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return commits_ >= target;
    }
    // Once stopped.
    const std::vector<Attempt>& attempts() const { return attempts_; }

    static constexpr int kFirstId = 1000000;

private:
    void run() {
        TDatabaseConnection connection(client_);
        int id = kFirstId;
        while (!stopping_) {
            const std::string step = steps_.step();
            try {
                if (!connection.Connected()) {
                    ConnectTo(connection, path_);
                }
                connection.Execute(
                    "INSERT INTO ASIENTOS VALUES (" + std::to_string(id) + ", \"escritor\")",
                    false);
                attempts_.push_back({id, step, ""});
                ++commits_;
            } catch (const std::exception& e) {
                const std::string error = e.what();
                attempts_.push_back({id, step, error.empty() ? "(sin texto)" : error});
                connection.Close();
            }
            ++id;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        connection.Close();
    }

    std::shared_ptr<const FbClient> client_;
    std::string path_;
    const StepTracker& steps_;
    std::thread thread_;
    std::atomic<bool> stopping_{false};
    std::atomic<int> commits_{0};
    std::vector<Attempt> attempts_;
};

// The steps of a turn between the freeze and the swap.
bool isFrozenStep(const std::string& step) {
    return step == ProgressText::kBackup || step == ProgressText::kRestore ||
           step == ProgressText::kBatch || step == ProgressText::kCheck;
}

class CycleFreezeTest : public RegisterFixture {
protected:
    CycleFreezeTest() {
        values.ManualRun = true;
        createRegister(true);
        path = createCompanyDatabase("EMP1.GDB", 2000);
        addCompany({1, "001", "EMPRESA UNO", "2019", path, kRebuildOn});
        writeSettings(backupFolder);
        datos().SetProgressSink(&steps);
    }
    ~CycleFreezeTest() override {
        writer.stop();
        // Whatever a test did, the server runs afterwards.
        StartDatabaseService();
    }

    void batchFile(const std::string& script) {
        install.write("gfixonline.Bat", "#!/bin/sh\n" + script + "\n");
        std::filesystem::permissions(install.path() / "gfixonline.Bat",
                                     std::filesystem::perms::owner_all);
    }

    // Runs the turn with the writer at work from before it begins until after it ends.
    void turnWithWriter() {
        writer.start(path);
        ASSERT_TRUE(writer.commitsMore(3)) << "the writer never committed";
        datos().RealizarBackupRestore();
        // A few more commits into whatever the path holds now.
        EXPECT_TRUE(writer.commitsMore(3)) << "the writer cannot commit after the turn";
        writer.stop();
    }

    // The writer's rows in the database at the path now.
    std::set<int> writerRowsAtPath() {
        TDatabaseConnection connection(client);
        ConnectTo(connection, path);
        std::set<int> ids;
        for (const std::string& row : RowsOf(connection, "SELECT ID FROM ASIENTOS WHERE ID >= " +
                                                             std::to_string(Writer::kFirstId))) {
            ids.insert(std::stoi(row));
        }
        return ids;
    }
    std::vector<std::string> ownRows() {
        TDatabaseConnection connection(client);
        ConnectTo(connection, path);
        return RowsOf(connection, "SELECT COUNT(*), MIN(ID), MAX(ID) FROM ASIENTOS WHERE ID < " +
                                      std::to_string(Writer::kFirstId));
    }

    // What the writer saw: every committed row is at the path; it committed before the
    // freeze and after the turn; while frozen it was told the database is shut down.
    void expectNothingLost() {
        const std::vector<Attempt>& attempts = writer.attempts();
        const std::set<int> atPath = writerRowsAtPath();
        std::vector<int> missing;
        std::size_t committed = 0;
        for (const Attempt& attempt : attempts) {
            if (attempt.error.empty()) {
                ++committed;
                if (atPath.count(attempt.id) == 0) {
                    missing.push_back(attempt.id);
                }
            }
        }
        EXPECT_TRUE(missing.empty()) << missing.size() << " committed rows missing, the first "
                                     << (missing.empty() ? 0 : missing.front());
        EXPECT_EQ(ownRows(), std::vector<std::string>{"2000|0|1999"});

        const std::string shutDown = "database " + path + " shutdown";
        const auto firstShutdown =
            std::find_if(attempts.begin(), attempts.end(), [&shutDown](const Attempt& attempt) {
                return isFrozenStep(attempt.step) &&
                       attempt.error.find(shutDown) != std::string::npos;
            });
        ASSERT_TRUE(firstShutdown != attempts.end()) << "no attempt while frozen was refused with "
                                                        "the shutdown error; errors: "
                                                     << errorSummary();
        EXPECT_TRUE(std::any_of(attempts.begin(), firstShutdown, [](const Attempt& attempt) {
            return attempt.error.empty();
        })) << "committed before the freeze";
        EXPECT_TRUE(std::any_of(firstShutdown, attempts.end(), [](const Attempt& attempt) {
            return attempt.error.empty();
        })) << "committed after the turn";
        EXPECT_GT(committed, 2u);
    }

    std::string errorSummary() const {
        std::set<std::string> texts;
        for (const Attempt& attempt : writer.attempts()) {
            if (!attempt.error.empty()) {
                texts.insert("[" + attempt.step + "] " + attempt.error);
            }
        }
        std::string summary;
        for (const std::string& text : texts) {
            summary += "\n  " + text;
        }
        return summary;
    }

    StepTracker steps;
    std::string path;
    Writer writer{client, steps};
};

TEST_F(CycleFreezeTest, EveryCommitOfAnotherClientSurvivesATurnThatSwaps) {
    // The batch file takes a while, so the writer knocks on the frozen database often.
    batchFile("sleep 2");
    const ino_t before = inodeOf(path);

    turnWithWriter();

    EXPECT_NE(inodeOf(path), before) << "the restored database was swapped in";
    EXPECT_EQ(inodeOf(dir.folder() + "EMP1Copia-20240503-1430.GDB"), before);
    EXPECT_EQ(adminRows("SELECT HORAULTRESTORE FROM EMPRESAS"), std::vector<std::string>{"14:30"});
    EXPECT_EQ(JournalsIn(install), std::vector<std::string>{});
    expectNothingLost();
}

TEST_F(CycleFreezeTest, EveryCommitOfAnotherClientSurvivesATurnThatFailsAfterTheBackup) {
    batchFile("sleep 600");
    settings = test::SettingsWith({});
    settings->batchTimeout = std::chrono::seconds(1);
    // The pause is spent waiting for the batch file: a short one, then the time limit.
    settings->batchPause = std::chrono::seconds(1);
    restartDatos();
    datos().SetProgressSink(&steps);
    const ino_t before = inodeOf(path);

    turnWithWriter();

    EXPECT_EQ(inodeOf(path), before) << "the original stays at its path";
    EXPECT_FALSE(std::filesystem::exists(dir.folder() + "EMP1Copia-20240503-1430.GDB"));
    EXPECT_FALSE(std::filesystem::exists(dir.folder() + "EMP1Restore-20240503-1430.GDB"));
    EXPECT_EQ(adminRows("SELECT FECHAULTRESTORE FROM EMPRESAS"),
              std::vector<std::string>{"<null>"});
    EXPECT_EQ(JournalsIn(install), std::vector<std::string>{});
    expectNothingLost();
}

// The batch file, run while the original is back at its path in full shutdown, brings the
// original online and commits a row into it: the restored file lacks that row, so the
// turn must not swap it in, and the original keeps the row, at its path and online.
TEST_F(CycleFreezeTest, AWriteThatReachesTheFrozenDatabaseStopsTheSwap) {
    batchFile(
        "ISC_USER=SYSDBA; export ISC_USER\n"
        "fbsvcmgr localhost:service_mgr -action_properties -dbname '" +
        path +
        "' -prp_online_mode prp_sm_normal > online.txt 2>&1\n"
        "isql-fb -q 'localhost:" +
        path +
        "' > write.txt 2>&1 <<'SQL'\n"
        "INSERT INTO ASIENTOS VALUES (2000000, 'tarde');\n"
        "COMMIT;\n"
        "SQL");
    const ino_t before = inodeOf(path);

    datos().RealizarBackupRestore();

    const std::string line =
        " No se renombra, la base restaurada no sirve: La base de datos "
        "cambio mientras estaba cerrada: " +
        path;
    EXPECT_TRUE(contains(runLogMessages(backupFolder), line))
        << "batch file: " << install.read("online.txt") << install.read("write.txt")
        << ::testing::PrintToString(runLogMessages(backupFolder));
    EXPECT_TRUE(contains(activityMessages(), line + " 001 - EMPRESA UNO"))
        << ::testing::PrintToString(activityMessages());
    EXPECT_EQ(inodeOf(path), before) << "the original stays at its path";
    EXPECT_EQ(writerRowsAtPath(), std::set<int>{2000000}) << "with the batch file's row";
    EXPECT_EQ(ownRows(), std::vector<std::string>{"2000|0|1999"});
    EXPECT_FALSE(CompanyDatabase(client, ServerPassword()).Header(path).shutDown);
    EXPECT_TRUE(DatabaseServiceRuns());
    EXPECT_FALSE(std::filesystem::exists(dir.folder() + "EMP1Copia-20240503-1430.GDB"));
    EXPECT_FALSE(std::filesystem::exists(dir.folder() + "EMP1Restore-20240503-1430.GDB"));
    EXPECT_EQ(adminRows("SELECT FECHAULTRESTORE FROM EMPRESAS"),
              std::vector<std::string>{"<null>"});
    EXPECT_EQ(JournalsIn(install), std::vector<std::string>{});
    EXPECT_EQ(datos().FailuresSinceRunBegan(), 1);
}

}  // namespace
}  // namespace krv::test
