// The commands of the init system as our process starts them: a fixed environment, the
// root folder, standard descriptors on /dev/null or our pipe and nothing else of ours,
// signals as for a fresh process whatever the caller blocks or ignores, the output and
// exit code of a command waited for, and a command that overruns its limit.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <sstream>

#include "platform/ChildProcess.h"
#include "support/TempDir.h"

namespace krv {
namespace {

using std::chrono::milliseconds;
using test::TempDir;

const milliseconds kLimit{30000};

// The caller's state that a command must not inherit: SIGINT and SIGTERM blocked (as
// the headless front end has them), SIGHUP ignored, SIGPIPE ignored (as every front end
// has it), a pipe open across exec.
class CallerState {
public:
    CallerState() {
        sigset_t blocked;
        sigemptyset(&blocked);
        sigaddset(&blocked, SIGTERM);
        sigaddset(&blocked, SIGINT);
        pthread_sigmask(SIG_BLOCK, &blocked, &previousMask_);
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        ::sigaction(SIGHUP, &ignore, &previousHup_);
        ::sigaction(SIGPIPE, &ignore, &previousPipe_);
        if (::pipe(pipe_) == 0) {
            struct stat info {};
            ::fstat(pipe_[1], &info);
            pipeName = "pipe:[" + std::to_string(info.st_ino) + "]";
        }
    }
    ~CallerState() {
        ::close(pipe_[0]);
        ::close(pipe_[1]);
        ::sigaction(SIGPIPE, &previousPipe_, nullptr);
        ::sigaction(SIGHUP, &previousHup_, nullptr);
        pthread_sigmask(SIG_SETMASK, &previousMask_, nullptr);
    }
    CallerState(const CallerState&) = delete;
    CallerState& operator=(const CallerState&) = delete;

    std::string pipeName;

private:
    sigset_t previousMask_{};
    struct sigaction previousHup_ {};
    struct sigaction previousPipe_ {};
    int pipe_[2] = {-1, -1};
};

std::string outputOf(const std::vector<std::string>& argv) {
    const std::optional<CommandResult> result = RunCommand(argv, kLimit);
    EXPECT_TRUE(result.has_value()) << argv.front();
    EXPECT_EQ(result ? result->exitCode : -1, 0) << argv.front();
    return result ? result->output : std::string();
}

TEST(ChildProcess, CommandGetsOnlyTheFixedEnvironmentAndTheRootFolder) {
    // Above all, the SYSDBA login never reaches the init system's commands.
    const char* password = std::getenv("ISC_PASSWORD");
    const std::optional<std::string> saved =
        password != nullptr ? std::optional<std::string>(password) : std::nullopt;
    ::setenv("KRV_LEAK_CHECK", "leaked", 1);
    ::setenv("ISC_PASSWORD", "secret-leak-check", 1);
    ::setenv("ISC_USER", "SYSDBA", 1);
    const std::string environment = outputOf({"/usr/bin/env"});
    ::unsetenv("KRV_LEAK_CHECK");
    ::unsetenv("ISC_USER");
    if (saved) {
        ::setenv("ISC_PASSWORD", saved->c_str(), 1);
    } else {
        ::unsetenv("ISC_PASSWORD");
    }

    EXPECT_EQ(environment,
              "PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin\n"
              "LANG=C\n");
    EXPECT_EQ(outputOf({"/bin/pwd"}), "/\n");
}

// The lines "SigBlk:" and "SigIgn:" of the started program's own status, by each way a
// program is started: the init system's commands, the off-site copy, the batch file.
const char* const kSignalMasks = "^Sig(Blk|Ign):";

std::string masksOfACommand(const TempDir&) {
    return outputOf({"/bin/grep", "-E", kSignalMasks, "/proc/self/status"});
}

std::string masksOfAProgramRun(const TempDir& dir) {
    ProgramRun run;
    run.argv = {"/bin/grep", "-E", kSignalMasks, "/proc/self/status"};
    run.workingFolder = dir.path().string();
    run.limit = kLimit;
    const ProgramOutcome outcome = RunProgram(run);
    EXPECT_EQ(outcome.exitCode, 0);
    return outcome.output;
}

std::string masksOfAProgramInGroup(const TempDir& dir) {
    // Its output goes nowhere: the shell, which keeps what it was given ignored, puts
    // grep's in a file.
    ProcessId pid = -1;
    EXPECT_EQ(StartProgramInGroup({"/bin/sh", "-c",
                                   std::string("exec /bin/grep -E '") + kSignalMasks +
                                       "' /proc/self/status > masks.txt"},
                                  dir.path().string(), pid),
              0);
    EXPECT_EQ(WaitProgramAtMost(pid, kLimit), std::optional<int>(0));
    return dir.read("masks.txt");
}

TEST(ChildProcess, NoWayOfStartingAProgramPassesOnBlockedOrIgnoredSignals) {
    const struct {
        const char* name;
        std::string (*masks)(const TempDir&);
    } starts[] = {
        {"RunCommand", masksOfACommand},
        {"RunProgram", masksOfAProgramRun},
        {"StartProgramInGroup", masksOfAProgramInGroup},
    };
    CallerState caller;
    for (const auto& start : starts) {
        TempDir dir;
        std::istringstream masks(start.masks(dir));
        int seen = 0;
        for (std::string name, mask; masks >> name >> mask; ++seen) {
            // The standard signals; the C library keeps two real-time signals of its own.
            EXPECT_EQ(std::stoull(mask, nullptr, 16) & 0x7fffffffu, 0u)
                << start.name << ": " << name << " " << mask;
        }
        EXPECT_EQ(seen, 2) << start.name;
    }
}

TEST(ChildProcess, CommandHoldsNoDescriptorOfTheCallerBeyondItsOwnThree) {
    CallerState caller;
    const std::string listing = outputOf({"/bin/ls", "-l", "/proc/self/fd/"});

    EXPECT_EQ(listing.find(caller.pipeName), std::string::npos) << listing;
    EXPECT_NE(listing.find(" 0 -> /dev/null"), std::string::npos) << listing;
    EXPECT_NE(listing.find(" 2 -> /dev/null"), std::string::npos) << listing;
}

TEST(ChildProcess, RunGivesExitCodeAndOutput) {
    const std::optional<CommandResult> failed =
        RunCommand({"/bin/sh", "-c", "echo out; exit 3"}, kLimit);
    ASSERT_TRUE(failed.has_value());
    EXPECT_EQ(failed->exitCode, 3);
    EXPECT_EQ(failed->output, "out\n");

    EXPECT_FALSE(RunCommand({"/krv/no/such/program"}, kLimit).has_value());
    EXPECT_FALSE(RunCommand({}, kLimit).has_value());
}

TEST(ChildProcess, CommandThatOverrunsItsLimitIsKilledAndGivesNothing) {
    // The command and what it started are killed; a sleep of an hour would hold the test.
    EXPECT_FALSE(RunCommand({"/bin/sh", "-c", "sleep 3600; echo late"}, milliseconds(100)));
    EXPECT_FALSE(RunCommand({"/bin/sh", "-c", "exec 1>&-; sleep 3600"}, milliseconds(100)));
}

TEST(ChildProcess, StartedCommandRunsOnUntilItEndsAndIsThenReaped) {
    const pid_t pid = StartCommand({"/bin/sh", "-c", "read line"});
    ASSERT_GT(pid, 0);
    // Its input is /dev/null: it ends by itself, soon.
    while (CommandRunning(pid)) {
        ::usleep(1000);
    }
    EXPECT_NE(::kill(pid, 0), 0) << "the ended command was not reaped";
}

// A text given as the standard input: read in full however large (while the program's
// own output is read, so that neither side waits on the other), ended, and never a
// reason to hang or to die of SIGPIPE when the program does not read it.
TEST(ChildProcess, ProgramGetsItsInputAndMayLeaveItUnread) {
    const std::string large(1 << 20, 'x');
    const struct {
        const char* name;
        const char* script;
        std::string input;
        std::string output;
        int exitCode;
    } cases[] = {
        {"read in full", "cat; echo end", "Asunto\nEMP1: falló\n", "Asunto\nEMP1: falló\nend\n", 0},
        {"empty", "cat; echo end", "", "end\n", 0},
        {"larger than a pipe, echoed back", "wc -c", large, "1048576\n", 0},
        {"larger than a pipe, not read", "exec <&-; echo gone; exit 2", large, "gone\n", 2},
        {"not read, the program ends", "exit 0", large, "", 0},
    };
    for (const auto& c : cases) {
        ProgramRun run;
        run.argv = {"/bin/sh", "-c", c.script};
        run.limit = kLimit;
        run.input = c.input;
        const ProgramOutcome outcome = RunProgram(run);
        EXPECT_EQ(outcome.startError, 0) << c.name;
        EXPECT_FALSE(outcome.overran) << c.name;
        EXPECT_EQ(outcome.signal, 0) << c.name;
        EXPECT_EQ(outcome.exitCode, c.exitCode) << c.name;
        std::string output = outcome.output;
        output.erase(0, output.find_first_not_of(' '));  // wc pads on some systems
        EXPECT_EQ(output, c.output) << c.name;
    }

    // Without an input, standard input is /dev/null, as before.
    ProgramRun none;
    none.argv = {"/bin/sh", "-c", "cat; echo end"};
    none.limit = kLimit;
    EXPECT_EQ(RunProgram(none).output, "end\n");
}

}  // namespace
}  // namespace krv
