// The program's command line and its headless front end, run as a real process.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "app/CommandLine.h"
#include "support/TempDir.h"

extern char** environ;

namespace krv {
namespace {

using test::TempDir;

TEST(CommandLine, Options) {
    struct Case {
        std::vector<std::string> args;
        bool headless, runNow, help, version, error;
    };
    const Case cases[] = {
        {{}, false, false, false, false, false},
        {{"--headless"}, true, false, false, false, false},
        {{"--run-now"}, false, true, false, false, false},
        {{"--headless", "--run-now"}, true, true, false, false, false},
        {{"--help"}, false, false, true, false, false},
        {{"--version"}, false, false, false, true, false},
        {{"--bogus"}, false, false, false, false, true},
        {{"--headless", "now"}, true, false, false, false, true},
    };
    for (const Case& c : cases) {
        const CommandLine line = ParseCommandLine(c.args);
        const std::string label = ::testing::PrintToString(c.args);
        EXPECT_EQ(line.headless, c.headless) << label;
        EXPECT_EQ(line.runNow, c.runNow) << label;
        EXPECT_EQ(line.help, c.help) << label;
        EXPECT_EQ(line.version, c.version) << label;
        EXPECT_EQ(!line.error.empty(), c.error) << label;
    }
}

struct Finished {
    int status = -1;  // exit status, or 128 + signal
    std::string out;
    std::string err;
};

// Runs the program in a folder; sends `signal` after `signalAfter` when given. `extraEnv`
// ("NAME=value") is added to the test's own environment.
Finished runProgram(const TempDir& dir, const std::vector<std::string>& args, int signal = 0,
                    std::chrono::milliseconds signalAfter = std::chrono::milliseconds(0),
                    const std::vector<std::string>& extraEnv = {}) {
    const std::string outPath = (dir.path() / "stdout.txt").string();
    const std::string errPath = (dir.path() / "stderr.txt").string();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    std::vector<std::string> argv{KRV_EXECUTABLE};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> raw;
    for (auto& a : argv) {
        raw.push_back(a.data());
    }
    raw.push_back(nullptr);
    std::vector<std::string> env = extraEnv;
    for (char** e = environ; *e != nullptr; ++e) {
        env.emplace_back(*e);
    }
    std::vector<char*> rawEnv;
    for (auto& e : env) {
        rawEnv.push_back(e.data());
    }
    rawEnv.push_back(nullptr);
    // The program runs in the test's folder.
    const auto previous = std::filesystem::current_path();
    std::filesystem::current_path(dir.path());
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, raw[0], &actions, nullptr, raw.data(), rawEnv.data());
    std::filesystem::current_path(previous);
    posix_spawn_file_actions_destroy(&actions);
    Finished result;
    if (spawned != 0) {
        return result;
    }
    if (signal != 0) {
        std::this_thread::sleep_for(signalAfter);
        ::kill(pid, signal);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    result.out = dir.read("stdout.txt");
    result.err = dir.read("stderr.txt");
    return result;
}

TEST(FrontEnd, UsageErrorIsStatusTwoWithUsageText) {
    TempDir dir;
    const Finished f = runProgram(dir, {"--now"});
    EXPECT_EQ(f.status, 2);
    EXPECT_NE(f.err.find("unknown option '--now'"), std::string::npos) << f.err;
    EXPECT_NE(f.err.find("Usage: krvbackup"), std::string::npos);
}

TEST(FrontEnd, HelpAndVersion) {
    TempDir dir;
    Finished f = runProgram(dir, {"--help"});
    EXPECT_EQ(f.status, 0);
    EXPECT_NE(f.out.find("--run-now"), std::string::npos);
    f = runProgram(dir, {"--version"});
    EXPECT_EQ(f.status, 0);
    EXPECT_EQ(f.out.rfind("krvbackup ", 0), 0u) << f.out;
}

TEST(FrontEnd, RunNowWithoutSettingsFileReportsOnStandardErrorAndFails) {
    TempDir dir;
    const Finished f = runProgram(dir, {"--run-now"});
    EXPECT_EQ(f.status, 1);
    EXPECT_EQ(f.err, "Error: No se encontró el archivo ADMINBD.inf\n");
}

TEST(FrontEnd, WithoutTheFirebirdClientLibraryTheProgramSaysSoAndEnds) {
    TempDir dir;
    dir.write("ADMINBD.inf",
              "SERVIDOR=localhost\nRUTABD=/x.gdb\nRUTABACKUP=" + dir.folder() + "\n");
    for (const char* mode : {"--run-now", "--headless"}) {
        const Finished f = runProgram(dir, {mode}, 0, std::chrono::milliseconds(0),
                                      {"KRV_FBCLIENT=/no/such/libfbclient.so.2"});
        EXPECT_EQ(f.status, 1) << mode;
        EXPECT_EQ(f.err,
                  "Error: InterBase library gds32.dll not found in the path. Please install "
                  "InterBase to use this functionality\n")
            << mode;
        EXPECT_EQ(f.out, "") << mode;
    }
}

TEST(FrontEnd, HeadlessEndsCleanlyOnSigtermAndSigint) {
    for (int signal : {SIGTERM, SIGINT}) {
        TempDir dir;
        dir.write("ADMINBD.inf",
                  "SERVIDOR=localhost\nRUTABD=/x.gdb\nRUTABACKUP=" + dir.folder() + "\n");
        const auto started = std::chrono::steady_clock::now();
        const Finished f = runProgram(dir, {"--headless"}, signal, std::chrono::milliseconds(300));
        EXPECT_EQ(f.status, 0) << "signal " << signal << ": " << f.err;
        EXPECT_EQ(f.err, "");
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(20));
    }
}

}  // namespace
}  // namespace krv
