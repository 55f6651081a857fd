// A rebuild turn of `krvbackup --run-now` with something happening to the program from
// outside while it is under way: a second --run-now on the same installation, a hang-up
// or a quit signal. The turn is never broken: it completes and swaps.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <sstream>

#include "ProgramFixture.h"
#include "maintenance/pass/BackupPassText.h"
#include "maintenance/rebuild/CycleText.h"
#include "platform/UniqueFd.h"

namespace krv::test {
namespace {

// The batch file marks that the turn has reached it, then takes a few seconds.
const char* const kMarkingBatch = "echo ran >> batch-runs.txt\nsleep 4";

// Everything of a file that a run could change: identity, size, time, content.
struct FileState {
    ino_t inode = 0;
    off_t size = 0;
    std::int64_t modifiedNs = 0;
    std::string content;

    bool operator==(const FileState&) const = default;
};

// Readable in a failure message (the content is the journal's, a few paths).
void PrintTo(const FileState& state, std::ostream* out) {
    *out << "inode " << state.inode << ", " << state.size << " bytes, modified " << state.modifiedNs
         << " ns, content \"" << state.content << "\"";
}

FileState stateOf(const std::string& path, bool withContent) {
    FileState state;
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        return state;
    }
    state.inode = info.st_ino;
    state.size = info.st_size;
    state.modifiedNs = std::int64_t{info.st_mtim.tv_sec} * 1'000'000'000 + info.st_mtim.tv_nsec;
    if (withContent) {
        std::ifstream in(path, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        state.content = text.str();
    }
    return state;
}

class ProgramTurnTest : public ProgramFixture {
protected:
    // The turn swapped: the rebuilt database at its path, online, with the rows, the
    // former one under the copy name, nothing left of the turn.
    void expectSwapped(const std::string& path, ino_t original) {
        EXPECT_NE(inodeOf(path), original);
        const std::vector<std::string> copies = filesStartingWith("EMP1Copia-");
        ASSERT_EQ(copies.size(), 1u);
        EXPECT_EQ(inodeOf(copies[0]), original);
        EXPECT_EQ(filesStartingWith("EMP1Restore-"), std::vector<std::string>{});
        EXPECT_EQ(filesStartingWith("EMP1Congelada-"), std::vector<std::string>{});
        EXPECT_FALSE(journalExists());
        EXPECT_TRUE(DatabaseServiceRuns());
        const std::string attributes = headerAttributes(path);
        EXPECT_NE(attributes, "");
        EXPECT_EQ(attributes.find("shutdown"), std::string::npos) << attributes;
        EXPECT_EQ(companyRows(path), std::vector<std::string>{"200|199"});
        EXPECT_EQ(install.read("batch-runs.txt"), "ran\n") << "one batch file, one turn";
    }
};

TEST_F(ProgramTurnTest, ASecondRunNowDuringATurnIsRefusedAndTouchesNothing) {
    const std::string path = oneCompany();
    batchFile(kMarkingBatch);
    const ino_t original = inodeOf(path);

    StartedProgram first(KRV_EXECUTABLE, install, {"--run-now"}, {}, "first-");
    ASSERT_TRUE(
        waitUntil([&] { return install.exists("batch-runs.txt"); }, std::chrono::seconds(180)))
        << first.out();
    ASSERT_TRUE(journalExists());
    const std::vector<std::string> restoreFiles = filesStartingWith("EMP1Restore-");
    ASSERT_EQ(restoreFiles.size(), 1u);
    const std::string journal = install.folder() + JournalsIn(install).at(0);
    const FileState journalBefore = stateOf(journal, true);
    const FileState databaseBefore = stateOf(path, false);
    const FileState restoreBefore = stateOf(restoreFiles[0], false);
    const pid_t guardian = guardianPid();

    const Finished second = runProgram(KRV_EXECUTABLE, install, {"--run-now"});

    EXPECT_EQ(second.status, 1);
    EXPECT_NE(second.err.find("another run is in progress"), std::string::npos) << second.err;
    EXPECT_NE(second.out.find(BackupPassText::kAnotherRun), std::string::npos) << second.out;
    EXPECT_EQ(stateOf(journal, true), journalBefore) << "the journal untouched";
    EXPECT_EQ(stateOf(path, false), databaseBefore) << "the database untouched";
    EXPECT_EQ(stateOf(restoreFiles[0], false), restoreBefore) << "the restore file untouched";
    EXPECT_EQ(guardianPid(), guardian) << "the service neither stopped nor started";
    EXPECT_EQ(install.read("batch-runs.txt"), "ran\n");

    const Finished completed = first.wait();
    EXPECT_EQ(completed.status, 0) << completed.out << completed.err;
    expectSwapped(path, original);
}

// The reader of `krvbackup --run-now --verbose | ...` goes away while the program still
// writes: after the first line (`| head -1`), or at the turn's first line (`| sed '/Stop
// al Servicio/q'`). Standard error goes to the same pipe. The run goes on to its end.
struct ClosedReaderCase {
    const char* name;
    const char* lastLineHolds;  // "" for the first line
};

const ClosedReaderCase kClosedReaderCases[] = {
    {"AfterTheFirstLine", ""},
    {"AtTheTurnsFirstLine", CycleText::kServiceStopped},
};

class ProgramClosedReaderTest : public ProgramTurnTest,
                                public ::testing::WithParamInterface<ClosedReaderCase> {};

TEST_P(ProgramClosedReaderTest, TheRunCompletesAndLeavesTheDatabaseOnline) {
    const ClosedReaderCase& c = GetParam();
    const std::string path = oneCompany();
    batchFile(kMarkingBatch);
    const ino_t original = inodeOf(path);

    int fds[2];
    ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
    UniqueFd readEnd(fds[0]);
    UniqueFd writeEnd(fds[1]);
    StartedProgram program(KRV_EXECUTABLE, install, {"--run-now", "--verbose"}, {}, "",
                           writeEnd.get());
    writeEnd.reset();
    std::string line;
    std::string received;
    for (char ch; ::read(readEnd.get(), &ch, 1) == 1;) {
        received += ch;
        if (ch != '\n') {
            line += ch;
        } else if (line.find(c.lastLineHolds) != std::string::npos) {
            break;
        } else {
            line.clear();
        }
    }
    readEnd.reset();
    const Finished ended = program.wait();

    EXPECT_NE(line.find(c.lastLineHolds), std::string::npos) << received;
    EXPECT_EQ(ended.status, 0) << received;
    expectSwapped(path, original);
}

INSTANTIATE_TEST_SUITE_P(DuringATurn, ProgramClosedReaderTest,
                         ::testing::ValuesIn(kClosedReaderCases),
                         [](const ::testing::TestParamInfo<ClosedReaderCase>& instance) {
                             return std::string(instance.param.name);
                         });

// When in the turn the signal comes.
enum class Moment { TurnBegun, BatchFileRunning };

struct SignalCase {
    const char* name;
    int signal;
    Moment moment;
};

const SignalCase kSignalCases[] = {
    {"HangUpWhileTheServiceStops", SIGHUP, Moment::TurnBegun},
    {"HangUpDuringTheBatchFile", SIGHUP, Moment::BatchFileRunning},
    {"QuitWhileTheServiceStops", SIGQUIT, Moment::TurnBegun},
    {"QuitDuringTheBatchFile", SIGQUIT, Moment::BatchFileRunning},
};

// Core files allowed for the test's children: a program that died of SIGQUIT without
// handling it would leave one (core_pattern permitting), unless it forbids its own.
class CoreFilesAllowed {
public:
    CoreFilesAllowed() {
        ::getrlimit(RLIMIT_CORE, &saved_);
        struct rlimit allowed = saved_;
        allowed.rlim_cur = saved_.rlim_max;
        ::setrlimit(RLIMIT_CORE, &allowed);
    }
    ~CoreFilesAllowed() { ::setrlimit(RLIMIT_CORE, &saved_); }
    CoreFilesAllowed(const CoreFilesAllowed&) = delete;
    CoreFilesAllowed& operator=(const CoreFilesAllowed&) = delete;

private:
    struct rlimit saved_ {};
};

class ProgramSignalTest : public ProgramTurnTest,
                          public ::testing::WithParamInterface<SignalCase> {};

TEST_P(ProgramSignalTest, TheTurnInProgressCompletesAndTheProgramEnds) {
    const SignalCase& c = GetParam();
    const std::string path = oneCompany();
    batchFile(kMarkingBatch);
    const ino_t original = inodeOf(path);
    const CoreFilesAllowed cores;

    StartedProgram program(KRV_EXECUTABLE, install, {"--run-now"});
    ASSERT_TRUE(waitUntil(
        [&] {
            return c.moment == Moment::TurnBegun ? journalExists()
                                                 : install.exists("batch-runs.txt");
        },
        std::chrono::seconds(180)))
        << program.out();
    program.signal(c.signal);
    const Finished ended = program.wait();

    EXPECT_EQ(ended.status, 0) << ended.out << ended.err;
    EXPECT_FALSE(ended.coreDumped);
    EXPECT_EQ(filesStartingWith("core"), std::vector<std::string>{});
    expectSwapped(path, original);
}

INSTANTIATE_TEST_SUITE_P(DuringATurn, ProgramSignalTest, ::testing::ValuesIn(kSignalCases),
                         [](const ::testing::TestParamInfo<SignalCase>& instance) {
                             return std::string(instance.param.name);
                         });

}  // namespace
}  // namespace krv::test
