// The Linux service layer over LSB init scripts, with a stand-in script in a temporary
// folder: the pending states while the script works, the status codes, refusals, names
// and machines that must not reach a script, rights, and what a started command inherits.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "fakes/RecordingServiceManager.h"
#include "server/ControlServicios.h"
#include "server/PosixServiceManager.h"
#include "support/TempDir.h"

namespace krv {
namespace {

namespace S = ServiceState;
using test::RecordingServiceManager;

// A service script that logs its calls and answers `status` from the file "state". With
// the file "hold" present, a start or stop waits at the pipe "gate" until it is released.
// Before that, it writes what it was given: environment, signal masks, open descriptors.
constexpr const char* kScript = R"sh(#!/bin/sh
d=${0%/*}
echo "$*" >> "$d/calls"
case "$1" in
    status)
        exit "$(cat "$d/state")" ;;
    start|stop)
        env | sort > "$d/env"
        grep -E '^Sig(Blk|Ign):' /proc/self/status > "$d/signals"
        ls -l /proc/$$/fd > "$d/fds"
        if [ -e "$d/hold" ]; then read go < "$d/gate"; fi
        if [ "$1" = start ]; then echo 0 > "$d/state"; else echo 3 > "$d/state"; fi ;;
esac
)sh";

const std::string kService = "krv-test-service";

// Fixture: layer runs the scripts in dir, recorder wraps layer and logs calls, states, sleeps and
// open handles, and control works through recorder; tests that call layer directly bypass the
// recorder.
class LsbServiceLayerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Asserted in SetUp so that no test body runs without root.
        ASSERT_EQ(::geteuid(), 0u) << "starting and stopping services needs root";
        dir.write(kService, kScript);
        // Owner gets read, write and execute, group gets read and execute, others get nothing, so
        // the layer finds an executable script.
        std::filesystem::permissions(dir.path() / kService, std::filesystem::perms::owner_all |
                                                                std::filesystem::perms::group_read |
                                                                std::filesystem::perms::group_exec);
        // Status exit code 3 reads as stopped, so every test starts from a stopped service unless
        // it sets otherwise.
        setState(3);
        // The script's read on this FIFO blocks until someone opens it for writing and writes a
        // line.
        ASSERT_EQ(::mkfifo((dir.path() / "gate").c_str(), 0600), 0);
    }
    void TearDown() override {
        // A script left waiting at the gate is let go.
        openGate();
    }

    // The number the script's status call exits with; the script reads it back with cat.
    void setState(int exitCode) { dir.write("state", std::to_string(exitCode) + "\n"); }
    void hold() { dir.write("hold", ""); }
    // Lets a held start or stop go on once it is at the gate.
    void release() {
        // Up to 1000 tries 10 ms apart, about ten seconds, because the script may not yet have
        // reached its read when the pending state is seen.
        for (int attempt = 0; attempt < 1000; ++attempt) {
            if (openGate()) {
                // The hold file is removed once the gate opens, so later starts and stops run
                // straight through.
                std::filesystem::remove(dir.path() / "hold");
                return;
            }
            ::usleep(10000);
        }
        ADD_FAILURE() << "the held script never came to its gate";
    }
    // True when a script was waiting at the gate and has been let go.
    bool openGate() {
        // Opening a FIFO write-only and non-blocking fails when no reader has it open, which is
        // how a script not yet at its gate is told apart from one waiting there.
        const int gate = ::open((dir.path() / "gate").c_str(), O_WRONLY | O_NONBLOCK);
        if (gate < 0) {
            return false;
        }
        // The reader only needs a line to return from read, so the count written is not checked.
        [[maybe_unused]] const ssize_t written = ::write(gate, "go\n", 3);
        ::close(gate);
        return true;
    }
    // One line per time the script ran, in order; empty when it never ran.
    std::vector<std::string> scriptCalls() const {
        std::vector<std::string> lines;
        if (!dir.exists("calls")) {
            return lines;
        }
        std::istringstream in(dir.read("calls"));
        for (std::string line; std::getline(in, line);) {
            lines.push_back(line);
        }
        return lines;
    }
    // Polls, paced by the hint, until no command of ours is pending any more.
    std::uint32_t settledState(ServiceHandle service) {
        ServiceStatus status;
        // At most 1000 polls 20 ms apart; an unreadable status gives kNone, and a state still
        // pending after the last poll is returned as it is, so the caller's check fails instead of
        // waiting forever.
        for (int i = 0; i < 1000; ++i) {
            if (!layer.queryStatus(service, status)) {
                return S::kNone;
            }
            if (status.currentState != S::kStartPending && status.currentState != S::kStopPending) {
                return status.currentState;
            }
            layer.sleep(20);
        }
        return status.currentState;
    }

    test::TempDir dir;
    PosixServiceManager layer{std::make_unique<LsbInitScripts>(dir.path().string())};
    RecordingServiceManager recorder{layer};
    ControlServicios control{recorder};
};

TEST_F(LsbServiceLayerTest, StartIsPendingWhileTheScriptWorksThenRunning) {
    hold();
    bool released = false;
    // Called for each status the recorder sees; the first StartPending releases the held script,
    // so the pending state is seen before the script can finish.
    recorder.onStatus = [&](const ServiceStatus& status) {
        if (status.currentState == S::kStartPending && !released) {
            released = true;
            release();
        }
    };

    EXPECT_EQ(control.IniciarServicio(kLocalMachine, kService), S::kRunning);
    EXPECT_TRUE(released) << "the start was never reported pending";
    EXPECT_EQ(recorder.states.front(), S::kStopped);
    EXPECT_EQ(recorder.states.back(), S::kRunning);
    EXPECT_GE(recorder.countOf("Sleep 200"), 1) << "the wait follows the layer's hint";
    // The script's start ran exactly once, with three status queries around it.
    EXPECT_EQ(scriptCalls(), (std::vector<std::string>{"status", "status", "start", "status"}));
    // Zero means ControlServicios closed every handle it opened.
    EXPECT_EQ(recorder.openHandles, 0);
}

TEST_F(LsbServiceLayerTest, StopIsPendingWhileTheScriptWorksThenStopped) {
    setState(0);
    hold();
    bool released = false;
    recorder.onStatus = [&](const ServiceStatus& status) {
        if (status.currentState == S::kStopPending && !released) {
            released = true;
            release();
        }
    };

    EXPECT_EQ(control.DetenerServicio(kLocalMachine, kService), S::kStopped);
    EXPECT_TRUE(released) << "the stop was never reported pending";
    EXPECT_EQ(recorder.calls.at(1), "Stop accepted 3");
    EXPECT_EQ(recorder.states.back(), S::kStopped);
    EXPECT_EQ(scriptCalls(), (std::vector<std::string>{"status", "status", "stop", "status"}));
    EXPECT_EQ(recorder.openHandles, 0);
}

// With the service already running a start is refused, and with it stopped a stop is refused, and
// neither waits nor runs the script for more than its status.
TEST_F(LsbServiceLayerTest, StartOfRunningAndStopOfStoppedAreRefusedWithoutRunningTheScript) {
    setState(0);
    EXPECT_EQ(control.IniciarServicio(kLocalMachine, kService), S::kRunning);
    setState(3);
    EXPECT_EQ(control.DetenerServicio(kLocalMachine, kService), S::kStopped);

    EXPECT_EQ(recorder.countOf("Start refused"), 1);
    EXPECT_EQ(recorder.countOf("Stop refused 1"), 1);
    EXPECT_EQ(recorder.sleeps(), 0);
    for (const std::string& call : scriptCalls()) {
        EXPECT_EQ(call, "status");
    }
}

TEST_F(LsbServiceLayerTest, ServiceOnItsWayIsNeitherStartedNorStoppedAgain) {
    hold();
    // Opened on the layer itself, so these calls do not reach the recorder and sleeps() counts
    // only ControlServicios's waits.
    const ServiceHandle scm = layer.openManager(kLocalMachine, std::nullopt, 9);
    const ServiceHandle service = layer.openService(scm, kService, 0x3c);
    ASSERT_NE(service, kNoHandle);
    ASSERT_TRUE(layer.start(service));

    // A second start is refused while the first is still held at the gate.
    EXPECT_FALSE(layer.start(service));
    // Both requests come back with the pending state at once, without waiting.
    EXPECT_EQ(control.DetenerServicio(kLocalMachine, kService), S::kStartPending);
    EXPECT_EQ(control.IniciarServicio(kLocalMachine, kService), S::kStartPending);
    EXPECT_EQ(recorder.sleeps(), 0);

    release();
    EXPECT_EQ(settledState(service), S::kRunning);
    // A single "start" shows that neither refused request reached the script.
    EXPECT_EQ(scriptCalls(), (std::vector<std::string>{"status", "start", "status"}));
    layer.closeHandle(service);
    layer.closeHandle(scm);
}

TEST_F(LsbServiceLayerTest, StatusExitCodesGiveTheState) {
    // Exit codes 0 to 3 are the LSB status answers for running and stopped; any other code, here
    // 4, 5 and 150, gives no readable state.
    const std::pair<int, std::uint32_t> table[] = {
        {0, S::kRunning}, {1, S::kStopped}, {2, S::kStopped}, {3, S::kStopped},
        {4, S::kNone},    {5, S::kNone},    {150, S::kNone},
    };
    const ServiceHandle scm = layer.openManager(kLocalMachine, kActiveServicesDatabase, 1);
    const ServiceHandle service = layer.openService(scm, kService, ServiceAccess::kQueryStatus);
    ASSERT_NE(service, kNoHandle);
    for (const auto& [exitCode, state] : table) {
        setState(exitCode);
        ServiceStatus status;
        const bool read = layer.queryStatus(service, status);
        // An unreadable status counts as kNone, so a single check covers both outcomes.
        EXPECT_EQ(read ? status.currentState : S::kNone, state) << "status exit code " << exitCode;
        if (read) {
            // A settled state carries no checkpoint and no wait hint.
            EXPECT_EQ(status.checkPoint, 0u);
            EXPECT_EQ(status.waitHint, 0u);
        }
    }
    layer.closeHandle(service);
    layer.closeHandle(scm);
}

TEST_F(LsbServiceLayerTest, NamesThatAreNotPlainServiceNamesAreNotOpened) {
    // Each of these would reach an executable file if it were taken as a path.
    std::filesystem::create_directory(dir.path() / "sub");
    dir.write("sub/" + kService, kScript);
    dir.write(".hidden", kScript);
    dir.write("-h", kScript);
    dir.write("not-executable", kScript);
    // Only these three get execute rights; "not-executable" keeps what dir.write gives it.
    for (const char* name : {"sub/krv-test-service", ".hidden", "-h"}) {
        std::filesystem::permissions(dir.path() / name, std::filesystem::perms::owner_all);
    }
    // Adjacent string literals join, so "sub/" "krv-test-service" is the one name
    // "sub/krv-test-service".
    const char* names[] = {
        "",
        "sub/"
        "krv-test-service",
        "../"
        "krv-test-service",
        ".hidden",
        "-h",
        "sub/../krv-test-service",
        "krv test",
        "not-executable",
        "no-such-service",
        "krv-test-service/",
    };
    for (const char* name : names) {
        EXPECT_EQ(control.IniciarServicio(kLocalMachine, name), S::kNone) << name;
        EXPECT_EQ(control.DetenerServicio(kLocalMachine, name), S::kNone) << name;
    }
    // No calls file in dir or in sub, so neither script ran for any of these names.
    EXPECT_TRUE(scriptCalls().empty());
    EXPECT_FALSE(dir.exists("sub/calls"));
    EXPECT_EQ(recorder.openHandles, 0);
}

TEST_F(LsbServiceLayerTest, OnlyThisMachinesActiveDatabaseIsOpened) {
    char host[256] = {};
    // Passing one byte less than the buffer leaves its last byte zero, so host stays terminated
    // even if the name is cut.
    ASSERT_EQ(::gethostname(host, sizeof host - 1), 0);
    const std::pair<std::string, bool> machines[] = {
        {"\\\\localhost", true},
        {"\\\\LocalHost", true},
        {"", true},
        {"\\\\127.0.0.1", true},
        {std::string("\\\\") + host, true},
        {"\\\\krv-other-host", false},
        {"\\\\192.0.2.1", false},
    };
    for (const auto& [machine, opens] : machines) {
        const ServiceHandle scm = layer.openManager(machine, kActiveServicesDatabase, 1);
        EXPECT_EQ(scm != kNoHandle, opens) << machine;
        layer.closeHandle(scm);
    }
    // The database name is compared without regard to letter case, and no name at all is accepted.
    const std::pair<std::optional<std::string>, bool> databases[] = {
        {std::nullopt, true}, {"ServicesActive", true}, {"servicesactive", true}, {"Other", false}};
    for (const auto& [database, opens] : databases) {
        const ServiceHandle scm = layer.openManager(kLocalMachine, database, 1);
        EXPECT_EQ(scm != kNoHandle, opens) << database.value_or("(none)");
        layer.closeHandle(scm);
    }
}

TEST_F(LsbServiceLayerTest, EachOperationNeedsTheRightItWasOpenedWith) {
    setState(3);
    const ServiceHandle scm = layer.openManager(kLocalMachine, std::nullopt, 9);
    const ServiceHandle queryOnly = layer.openService(scm, kService, ServiceAccess::kQueryStatus);
    const ServiceHandle startOnly = layer.openService(scm, kService, ServiceAccess::kStart);
    ASSERT_NE(queryOnly, kNoHandle);
    ASSERT_NE(startOnly, kNoHandle);
    ServiceStatus status;
    std::vector<std::string> names;

    EXPECT_FALSE(layer.start(queryOnly));
    EXPECT_FALSE(layer.controlStop(queryOnly, status));
    EXPECT_FALSE(layer.enumActiveDependents(queryOnly, names));
    EXPECT_FALSE(layer.queryStatus(startOnly, status));
    // A handle from openManager is not a service handle, so querying it fails.
    EXPECT_FALSE(layer.queryStatus(scm, status)) << "a service-manager handle is no service";
    // A service handle cannot be used to open another service.
    EXPECT_EQ(layer.openService(queryOnly, kService, ServiceAccess::kQueryStatus), kNoHandle);
    EXPECT_TRUE(layer.queryStatus(queryOnly, status));
    const ServiceHandle stopRights = layer.openService(scm, kService, 0x2c);
    EXPECT_TRUE(layer.enumActiveDependents(stopRights, names));
    EXPECT_TRUE(names.empty()) << "init scripts have no dependents";
    layer.closeHandle(stopRights);

    // The first close succeeds and a second close of the same handle fails, after which the handle
    // no longer answers.
    EXPECT_TRUE(layer.closeHandle(queryOnly));
    EXPECT_FALSE(layer.closeHandle(queryOnly));
    EXPECT_FALSE(layer.queryStatus(queryOnly, status));
    // Only the one successful query ran the script; every refused operation stopped before it.
    EXPECT_EQ(scriptCalls(), (std::vector<std::string>{"status"}));
}

TEST_F(LsbServiceLayerTest, StartedScriptGetsAFixedEnvironmentAndNothingOfTheCallers) {
    // The caller blocks and ignores signals and holds a descriptor open across exec, as a
    // front end may; the init script (and the daemon it starts) must get none of it.
    sigset_t blocked;
    sigset_t previous;
    sigemptyset(&blocked);
    sigaddset(&blocked, SIGTERM);
    sigaddset(&blocked, SIGINT);
    // SIGTERM and SIGINT are blocked in this thread, and the old mask is kept to restore it.
    ASSERT_EQ(pthread_sigmask(SIG_BLOCK, &blocked, &previous), 0);
    struct sigaction ignore {};
    struct sigaction previousHup {};
    ignore.sa_handler = SIG_IGN;
    ::sigaction(SIGHUP, &ignore, &previousHup);
    // The pipe is opened without close-on-exec, so the script would inherit both ends unless the
    // layer closes them.
    int pipeEnds[2];
    ASSERT_EQ(::pipe(pipeEnds), 0);
    ::setenv("KRV_LEAK_CHECK", "leaked", 1);

    // Everything is put back right after the call, before any check can fail.
    const std::uint32_t state = control.IniciarServicio(kLocalMachine, kService);

    ::unsetenv("KRV_LEAK_CHECK");
    ::close(pipeEnds[0]);
    ::close(pipeEnds[1]);
    ::sigaction(SIGHUP, &previousHup, nullptr);
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);

    EXPECT_EQ(state, S::kRunning);
    // The script writes its environment sorted, so this is its whole environment: only these three
    // variables and no KRV_LEAK_CHECK.
    EXPECT_EQ(dir.read("env"),
              "LANG=C\nPATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin\nPWD=/\n");
    // The standard signals; the C library keeps two real-time signals of its own.
    std::istringstream signals(dir.read("signals"));
    for (std::string name, mask; signals >> name >> mask;) {
        // Each mask is hex with bit n-1 for signal n, so the low 31 bits cover the standard
        // signals: SIGHUP is bit 0 and SIGTERM is bit 14 (0x4000).
        EXPECT_EQ(std::stoull(mask, nullptr, 16) & 0x7fffffffu, 0u) << name << " " << mask;
    }
    const std::string fds = dir.read("fds");
    // ls -l shows an inherited pipe end as a link to "pipe:[...]", so no such entry means neither
    // end reached the script.
    EXPECT_EQ(fds.find("pipe:"), std::string::npos) << fds;
    // Standard input and standard error of the script are both /dev/null.
    EXPECT_NE(fds.find(" 0 -> /dev/null"), std::string::npos) << fds;
    EXPECT_NE(fds.find(" 2 -> /dev/null"), std::string::npos) << fds;
}

}  // namespace
}  // namespace krv
