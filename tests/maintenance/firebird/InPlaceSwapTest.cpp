// The swap in place on the real server: a company's database backed up, rows written to it
// afterwards, the backup restored beside it at the rebuild's restore name, then
// TDatosLic::SwapInPlace while the service runs. Another company's client keeps writing
// through the swap and never notices; a client of the company is shut out; the path then
// holds the backup's rows and the copy the later ones, online. A rename that fails, a
// restored file written to after its proof, and the refusals before anything is touched
// leave the former database online at its path. And the states a swap cut short leaves,
// put right as at the next start.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <thread>

#include "Register.h"
#include "RestoredBeside.h"
#include "fakes/RecordingServiceManager.h"
#include "maintenance/pass/BackupNames.h"
#include "maintenance/pass/MaintenanceSql.h"
#include "maintenance/rebuild/CycleText.h"
#include "maintenance/restore/InPlaceText.h"

namespace krv::test {
namespace {

const std::string kCompany = "001 - EMPRESA UNO";

// A client of another company: commits a row every ~20 ms through one attachment until
// stopped, keeping the server's message of any attempt that failed.
class OtherCompanyWriter {
public:
    OtherCompanyWriter(std::shared_ptr<const FbClient> client, std::string path)
        : client_(std::move(client)), path_(std::move(path)) {
        thread_ = std::thread([this] { run(); });
    }
    ~OtherCompanyWriter() { stop(); }
    void stop() {
        stopping_ = true;
        if (thread_.joinable()) {
            thread_.join();
        }
    }
    bool commitsMore(int more) const {
        const int target = commits_ + more;
        for (int i = 0; i < 600 && commits_ < target; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return commits_ >= target;
    }
    int commits() const { return commits_; }
    // Once stopped.
    const std::vector<std::string>& errors() const { return errors_; }

private:
    void run() {
        TDatabaseConnection connection(client_);
        int id = 100000;
        while (!stopping_) {
            try {
                if (!connection.Connected()) {
                    ConnectTo(connection, path_);
                }
                connection.Execute(
                    "INSERT INTO ASIENTOS VALUES (" + std::to_string(id++) + ", \"otra empresa\")",
                    false);
                ++commits_;
            } catch (const std::exception& e) {
                errors_.push_back(e.what());
                connection.Close();
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        connection.Close();
    }

    std::shared_ptr<const FbClient> client_;
    std::string path_;
    std::thread thread_;
    std::atomic<bool> stopping_{false};
    std::atomic<int> commits_{0};
    std::vector<std::string> errors_;
};

class InPlaceSwapTest : public RegisterFixture {
protected:
    InPlaceSwapTest() {
        createRegister(true);
        path = createCompanyDatabase("EMP1.GDB", 200);
        other = createCompanyDatabase("EMP2.GDB", 50);
        addCompany({1, "001", "EMPRESA UNO", "2019", path, kRebuildOn});
        addCompany({2, "002", "EMPRESA DOS", "2019", other, kRebuildOn});
        writeSettings(backupFolder);
        std::filesystem::create_directories(backupFolder);
        names = *BackupNames::RebuildFiles(path, clock.local());
        backupFile = dir.folder() + "EMP1-20240503-1400.GBK";
        BackUpAndRestore(path, backupFile, names.restoreFile);
        // Written after the backup: these stay in the copy.
        AddRows(client, path, 200, 10);
        original = inodeOf(path);
        restored = inodeOf(names.restoreFile);

        systemServices = MakeSystemServiceManager();
        auto recording = std::make_unique<RecordingServiceManager>(*systemServices);
        services = recording.get();
        datos().SetServiceManager(std::move(recording));
        datos().ConsultarRegistro(MaintenanceSql::kRegisterDatabasePaths);
    }
    ~InPlaceSwapTest() override { StartDatabaseService(); }

    InPlaceOutcome swap() {
        return datos().SwapInPlace({kCompany, path, names.restoreFile, names.copyFile});
    }
    // "count|max id" of the company table, through the server.
    std::vector<std::string> rows(const std::string& file) {
        TDatabaseConnection connection(client);
        ConnectTo(connection, file);
        return RowsOf(connection, "SELECT COUNT(*), MAX(ID) FROM ASIENTOS WHERE ID < 100000");
    }
    bool shutDown(const std::string& file) {
        return CompanyDatabase(client, ServerPassword()).Header(file).shutDown;
    }
    int serviceStops() const {
        int stops = 0;
        for (const std::string& call : services->calls) {
            stops += call.rfind("Stop", 0) == 0 ? 1 : 0;
        }
        return stops;
    }
    // The former database as it was: online at its path with the later rows, no copy,
    // no journal.
    void expectFormerInPlace() {
        EXPECT_EQ(inodeOf(path), original);
        EXPECT_FALSE(shutDown(path));
        EXPECT_EQ(rows(path), std::vector<std::string>{"210|209"});
        EXPECT_FALSE(std::filesystem::exists(names.copyFile));
        EXPECT_TRUE(JournalsIn(install).empty());
        EXPECT_EQ(serviceStops(), 0);
    }

    std::string path;
    std::string other;
    std::string backupFile;
    BackupNames::RebuildNames names;
    ino_t original = 0;
    ino_t restored = 0;
    std::unique_ptr<ServiceManager> systemServices;
    RecordingServiceManager* services = nullptr;
};

TEST_F(InPlaceSwapTest, OtherCompaniesKeepWorkingAndThisOnesClientIsShutOut) {
    OtherCompanyWriter writer(client, other);
    ASSERT_TRUE(writer.commitsMore(3)) << "the other company's client never committed";
    TDatabaseConnection holder(client);
    ConnectTo(holder, path);
    ASSERT_EQ(RowsOf(holder, "SELECT COUNT(*) FROM ASIENTOS"), std::vector<std::string>{"210"});

    const InPlaceOutcome outcome = swap();

    EXPECT_TRUE(writer.commitsMore(3)) << "the other company's client stopped committing";
    writer.stop();
    ASSERT_TRUE(outcome.swapped) << outcome.failure;
    EXPECT_EQ(outcome.failure, "");
    EXPECT_EQ(writer.errors(), std::vector<std::string>{}) << "the other company noticed";
    EXPECT_THROW(RowsOf(holder, "SELECT COUNT(*) FROM ASIENTOS"), std::exception)
        << "the company's client was not shut out";

    // The backup's rows at the path, the later ones in the copy; both online.
    EXPECT_EQ(inodeOf(path), restored);
    EXPECT_EQ(rows(path), std::vector<std::string>{"200|199"});
    EXPECT_FALSE(shutDown(path));
    EXPECT_EQ(inodeOf(names.copyFile), original);
    EXPECT_EQ(rows(names.copyFile), std::vector<std::string>{"210|209"});
    EXPECT_FALSE(shutDown(names.copyFile));
    EXPECT_FALSE(std::filesystem::exists(names.restoreFile));
    EXPECT_TRUE(JournalsIn(install).empty());
    // The service was never stopped.
    EXPECT_EQ(serviceStops(), 0) << ::testing::PrintToString(services->calls);
    EXPECT_TRUE(DatabaseServiceRuns());

    const std::vector<std::string> expected{
        InPlaceText::kStarts + kCompany + ": " + names.restoreFile + " -> " + path,
        InPlaceText::kShutDown + path,
        InPlaceText::kRenamed + path + " -> " + names.copyFile,
        InPlaceText::kRenamed + names.restoreFile + " -> " + path,
        InPlaceText::kRestoredOnline + path,
        InPlaceText::kCopyOnline + names.copyFile,
        InPlaceText::kDone + kCompany};
    std::vector<std::string> run = runLogMessages(backupFolder);
    EXPECT_TRUE(containsInOrder(run, expected)) << ::testing::PrintToString(run);
    std::vector<std::string> activityLines = activityMessages();
    EXPECT_TRUE(containsInOrder(activityLines, expected))
        << ::testing::PrintToString(activityLines);
}

// The second rename fails (a disk that gives out): the database goes back to its path
// and online, and nothing else changed but the unused restore file, removed.
TEST_F(InPlaceSwapTest, ASecondRenameThatFailsPutsTheFormerDatabaseBack) {
    int renames = 0;
    datos().SetRenamer(
        [&renames](const std::string& from, const std::string& to, std::string& error) {
            if (++renames == 2) {
                error = "error de disco (prueba)";
                return false;
            }
            return RenameNoReplace(from, to, error);
        });

    const InPlaceOutcome outcome = swap();

    EXPECT_FALSE(outcome.swapped);
    EXPECT_EQ(outcome.failure, std::string(InPlaceText::kFailRename) + "error de disco (prueba)");
    expectFormerInPlace();
    EXPECT_FALSE(std::filesystem::exists(names.restoreFile));
    const std::vector<std::string> run = runLogMessages(backupFolder);
    EXPECT_TRUE(
        containsInOrder(run, {CycleText::kRenameFailed + std::string("error de disco (prueba)"),
                              CycleText::kOriginalKept + path}))
        << ::testing::PrintToString(run);
    EXPECT_TRUE(contains(run, InPlaceText::kNotDone + kCompany + ": " + CycleText::kRenameFailed +
                                  "error de disco (prueba)"))
        << ::testing::PrintToString(run);
}

// Someone attached to the restore name and wrote after the proof: the swap is refused
// right before the renames.
TEST_F(InPlaceSwapTest, ARestoredFileWrittenAfterItsProofIsNotSwappedIn) {
    bool written = false;
    log.SetLineWatcher([this, &written](const std::string& line) {
        if (line == InPlaceText::kShutDown + path && !written) {
            written = true;
            AddRows(client, names.restoreFile, 500, 1);
        }
    });

    const InPlaceOutcome outcome = swap();
    log.SetLineWatcher(nullptr);

    EXPECT_FALSE(outcome.swapped);
    EXPECT_EQ(outcome.failure.rfind(InPlaceText::kFailRestoredChanged, 0), 0u) << outcome.failure;
    expectFormerInPlace();
}

// Refused before anything is touched: the database stays online at its path and the
// restored file beside it, and no journal is left.
TEST_F(InPlaceSwapTest, RefusalsTouchNothing) {
    struct Case {
        const char* what;
        std::function<InPlaceFiles()> make;
        const char* failure;
    };
    const std::string foreignCopy = dir.folder() + "EMP1-anterior.GDB";
    const Case cases[] = {
        {"the copy's name taken",
         [&] {
             std::ofstream(names.copyFile) << "x";
             return InPlaceFiles{kCompany, path, names.restoreFile, names.copyFile};
         },
         InPlaceText::kFailCopyTaken},
        {"a copy name that is not the program's",
         [&] {
             return InPlaceFiles{kCompany, path, names.restoreFile, foreignCopy};
         },
         InPlaceText::kFailNames},
        {"a database that is not a company's",
         [&] {
             return InPlaceFiles{kCompany, adminPath, names.restoreFile,
                                 BackupNames::RebuildFiles(adminPath, clock.local())->copyFile};
         },
         InPlaceText::kFailNames},
        {"no restored file",
         [&] {
             return InPlaceFiles{kCompany, path, names.restoreFile + ".x", names.copyFile};
         },
         InPlaceText::kFailNoRestored},
        {"the restored file is the database",
         [&] {
             return InPlaceFiles{kCompany, path, path, names.copyFile};
         },
         InPlaceText::kFailSameFile},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const InPlaceOutcome outcome = datos().SwapInPlace(c.make());
        std::filesystem::remove(names.copyFile);
        EXPECT_FALSE(outcome.swapped);
        EXPECT_EQ(outcome.failure.rfind(c.failure, 0), 0u) << outcome.failure;
        expectFormerInPlace();
        EXPECT_EQ(inodeOf(names.restoreFile), restored);
        EXPECT_FALSE(std::filesystem::exists(foreignCopy));
    }

    // Shut down by an administrator: left as it is.
    RunServiceTool("-action_properties -dbname '" + path +
                   "' -prp_shutdown_mode prp_sm_full "
                   "-prp_force_shutdown 0");
    const InPlaceOutcome outcome = swap();
    EXPECT_FALSE(outcome.swapped);
    EXPECT_EQ(outcome.failure.rfind(InPlaceText::kFailAlreadyShutDown, 0), 0u) << outcome.failure;
    EXPECT_TRUE(shutDown(path));
    EXPECT_EQ(inodeOf(names.restoreFile), restored);
    EXPECT_TRUE(JournalsIn(install).empty());
}

// Each state a swap in place cut short can leave, put right as at the next start: the
// database online at its path (the former one, or the restored one once it is there),
// a restore file not swapped in removed, the copy of a swap in place online; a rebuild's
// copy stays shut down as the rebuild leaves it.
TEST_F(InPlaceSwapTest, EveryStateACutShortSwapLeavesIsPutRight) {
    const auto shutDownFile = [](const std::string& file) {
        RunServiceTool("-action_properties -dbname '" + file +
                       "' -prp_shutdown_mode prp_sm_full -prp_force_shutdown 0");
    };
    const auto rename = [](const std::string& from, const std::string& to) {
        std::string error;
        ASSERT_TRUE(RenameNoReplace(from, to, error)) << error;
    };
    struct Case {
        const char* what;
        std::function<void()> leave;
        bool copyOnline;  // the journal's mark
        bool restoredAtPath;
        bool copyShutDownAfter;  // with the restored at the path: the copy stays shut down
    };
    const Case cases[] = {
        {"the journal written, nothing touched yet", [] {}, true, false, false},
        {"shut down at its path, the restore beside", [&] { shutDownFile(path); }, true, false,
         false},
        {"at the copy name, nothing at the path",
         [&] {
             shutDownFile(path);
             rename(path, names.copyFile);
         },
         true, false, false},
        {"both renamed, the copy shut down",
         [&] {
             shutDownFile(path);
             rename(path, names.copyFile);
             rename(names.restoreFile, path);
         },
         true, true, false},
        {"both renamed, neither online",
         [&] {
             shutDownFile(path);
             shutDownFile(names.restoreFile);
             rename(path, names.copyFile);
             rename(names.restoreFile, path);
         },
         true, true, false},
        {"a rebuild's journal: its copy stays shut down",
         [&] {
             shutDownFile(path);
             rename(path, names.copyFile);
             rename(names.restoreFile, path);
         },
         false, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case from the same start: the former database online at its path, the
        // restored file beside it.
        if (inodeOf(path) == restored) {
            std::filesystem::remove(names.restoreFile);
            std::string error;
            ASSERT_TRUE(RenameNoReplace(path, names.restoreFile, error)) << error;
            ASSERT_TRUE(RenameNoReplace(names.copyFile, path, error)) << error;
        }
        for (const std::string& file : {path, names.restoreFile}) {
            CompanyDatabase(client, ServerPassword()).BringOnline(file);
        }
        ASSERT_EQ(inodeOf(path), original);
        ASSERT_EQ(inodeOf(names.restoreFile), restored);

        JournalEntry entry{path, names.copyFile, names.restoreFile, "", ""};
        entry.copyOnline = c.copyOnline;
        CycleJournals(install.path().string()).forDatabase(path).Begin(entry);
        c.leave();

        EXPECT_TRUE(datos().RecoverInterruptedCycle());

        EXPECT_TRUE(JournalsIn(install).empty());
        EXPECT_FALSE(shutDown(path));
        EXPECT_EQ(serviceStops(), 0);
        if (c.restoredAtPath) {
            EXPECT_EQ(inodeOf(path), restored);
            EXPECT_EQ(rows(path), std::vector<std::string>{"200|199"});
            EXPECT_EQ(inodeOf(names.copyFile), original);
            EXPECT_EQ(shutDown(names.copyFile), c.copyShutDownAfter);
        } else {
            EXPECT_EQ(inodeOf(path), original);
            EXPECT_EQ(rows(path), std::vector<std::string>{"210|209"});
            EXPECT_FALSE(std::filesystem::exists(names.copyFile));
            EXPECT_FALSE(std::filesystem::exists(names.restoreFile))
                << "a restore file not swapped in is removed";
            // The next case starts from the restored file beside the database again.
            RunServiceTool("-action_restore -bkp_file '" + backupFile + "' -dbname '" +
                           names.restoreFile + "'");
            restored = inodeOf(names.restoreFile);
        }
    }
}

}  // namespace
}  // namespace krv::test
