// The program's command line and its headless front end, run as a real process.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "app/CommandLine.h"
#include "support/RunProgram.h"
#include "support/TempDir.h"

namespace krv {
namespace {

using test::Finished;
using test::runProgram;
using test::TempDir;

// Each row gives the arguments and the flags expected. Rows shorter than the struct leave the
// later fields at their defaults. The first five flags are checked on every row, even a refused
// one. The rows show which options go together: --dry-run only with --prune, in either order.
// --prune alone of --run-now, --check and --headless. --metrics needs a following word and a mode
// beside it.
TEST(CommandLine, Options) {
    // The five positional flags come first, so a row such as {{"--prune"}, false, false, false,
    // false, false, false, false, true} sets only prune. check, verbose, dryRun and metrics keep
    // their defaults of false and "".
    struct Case {
        std::vector<std::string> args;
        bool headless, runNow, help, version, error;
        bool check = false;
        bool verbose = false;
        bool prune = false;
        bool dryRun = false;
        std::string metrics = "";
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
        {{"--check"}, false, false, false, false, false, true},
        {{"--check", "--run-now"}, false, true, false, false, true, true},
        {{"--run-now", "--verbose"}, false, true, false, false, false, false, true},
        {{"--verbose"}, false, false, false, false, true, false, true},
        {{"--prune"}, false, false, false, false, false, false, false, true},
        {{"--prune", "--dry-run"}, false, false, false, false, false, false, false, true, true},
        {{"--dry-run", "--prune"}, false, false, false, false, false, false, false, true, true},
        {{"--dry-run"}, false, false, false, false, true},
        {{"--prune", "--run-now"}, false, true, false, false, true},
        {{"--prune", "--check"}, false, false, false, false, true, true},
        {{"--prune", "--headless"}, true, false, false, false, true},
        {{"--check", "--metrics", "m.prom"},
         false,
         false,
         false,
         false,
         false,
         true,
         false,
         false,
         false,
         "m.prom"},
        // The word after --metrics is the file, whatever it looks like.
        {{"--run-now", "--metrics", "--check"},
         false,
         true,
         false,
         false,
         false,
         false,
         false,
         false,
         false,
         "--check"},
        {{"--headless", "--metrics", "m"},
         true,
         false,
         false,
         false,
         false,
         false,
         false,
         false,
         false,
         "m"},
        {{"--check", "--metrics"}, false, false, false, false, true, true},
        {{"--metrics", "m.prom"}, false, false, false, false, true},
    };
    // The printed argument vector labels every expectation, so a failure names its row.
    for (const Case& c : cases) {
        const CommandLine line = ParseCommandLine(c.args);
        const std::string label = ::testing::PrintToString(c.args);
        EXPECT_EQ(line.headless, c.headless) << label;
        EXPECT_EQ(line.runNow, c.runNow) << label;
        EXPECT_EQ(line.help, c.help) << label;
        EXPECT_EQ(line.version, c.version) << label;
        // CommandLine reports a usage error as a non-empty message, so only emptiness is compared
        // with the row's flag.
        EXPECT_EQ(!line.error.empty(), c.error) << label;
        // On a refused line the remaining fields are left unchecked; only the error and the first
        // five flags are expected of it.
        if (!c.error) {
            EXPECT_EQ(line.check, c.check) << label;
            EXPECT_EQ(line.verbose, c.verbose) << label;
            EXPECT_EQ(line.prune, c.prune) << label;
            EXPECT_EQ(line.dryRun, c.dryRun) << label;
            EXPECT_EQ(line.metricsFile, c.metrics) << label;
        }
    }
}

// --tick: one scheduled run, with what --run-now goes with, never with --run-now.
TEST(CommandLine, TickGoesWithWhatRunNowGoesWith) {
    // Each pair is an argument list and whether the parser must accept it. --tick is refused
    // beside --run-now in either order, and beside --check, --prune, --verify or --dry-run.
    const std::pair<std::vector<std::string>, bool> cases[] = {
        {{"--tick"}, true},
        {{"--tick", "--headless", "--verbose", "--metrics", "m.prom"}, true},
        {{"--tick", "--run-now"}, false},
        {{"--run-now", "--tick"}, false},
        {{"--tick", "--check"}, false},
        {{"--tick", "--prune"}, false},
        {{"--tick", "--verify"}, false},
        {{"--tick", "--dry-run"}, false},
    };
    for (const auto& [args, accepted] : cases) {
        const CommandLine line = ParseCommandLine(args);
        const std::string label = ::testing::PrintToString(args);
        // On a mismatch the parser's own message is printed after the label, so the failure shows
        // why the line was refused.
        EXPECT_EQ(line.error.empty(), accepted) << label << ": " << line.error;
        if (accepted) {
            // An accepted --tick sets tick and must not also set runNow, so the two modes stay
            // apart after parsing.
            EXPECT_TRUE(line.tick) << label;
            EXPECT_FALSE(line.runNow) << label;
        }
    }
}

// verifyFile stays "" when --verify is given without a file. An empty word after --verify is
// refused rather than read as no file, and so is a second file.
TEST(CommandLine, VerifyTakesAnOptionalBackupFileAndGoesAloneOrWithVerbose) {
    struct Case {
        std::vector<std::string> args;
        bool error;
        std::string file;
        bool verbose;
    };
    // Only --verbose may join --verify; --run-now, --check, --prune and --metrics beside it are
    // usage errors.
    const Case cases[] = {
        {{"--verify"}, false, "", false},
        {{"--verify", "/srv/b/EMP1-20240503-1430.GBK"},
         false,
         "/srv/b/EMP1-20240503-1430.GBK",
         false},
        {{"--verify", "--verbose"}, false, "", true},
        {{"--verbose", "--verify", "x.GBK"}, false, "x.GBK", true},
        {{"--verify", ""}, true, "", false},
        {{"--verify", "a.GBK", "b.GBK"}, true, "", false},
        {{"--verify", "--run-now"}, true, "", false},
        {{"--verify", "--check"}, true, "", false},
        {{"--verify", "--prune"}, true, "", false},
        {{"--verify", "--metrics", "m.prom"}, true, "", false},
    };
    for (const Case& c : cases) {
        const CommandLine line = ParseCommandLine(c.args);
        const std::string label = ::testing::PrintToString(c.args);
        // The parser's message follows the label, so an unexpected refusal shows its reason.
        EXPECT_EQ(!line.error.empty(), c.error) << label << ": " << line.error;
        if (!c.error) {
            EXPECT_TRUE(line.verify) << label;
            EXPECT_EQ(line.verifyFile, c.file) << label;
            EXPECT_EQ(line.verbose, c.verbose) << label;
        }
    }
}

// --list and --restore: each with its own options only; a value is never taken from the
// next option, and the choices that exclude each other are refused before anything runs.
TEST(CommandLine, ListAndRestoreTakeTheirOwnOptionsOnly) {
    // company is the code expected after --list or --restore; it is "" for a bare --list.
    struct Case {
        std::vector<std::string> args;
        bool error;
        std::string company;  // --list's or --restore's code
    };
    // --json is accepted only with --list. --at and --file exclude each other. --from-offsite
    // refuses --file. --yes alone is refused. A word that is itself an option is never taken as
    // the value of --at or --list.
    const Case cases[] = {
        {{"--list"}, false, ""},
        {{"--list", "EMP1"}, false, "EMP1"},
        {{"--list", "EMP1", "--json"}, false, "EMP1"},
        {{"--json", "--list"}, false, ""},
        {{"--list", ""}, true, ""},
        {{"--list", "A", "B"}, true, ""},
        {{"--json"}, true, ""},
        {{"--list", "--verbose"}, true, ""},
        {{"--list", "--restore", "EMP1"}, true, ""},
        {{"--list", "--check"}, true, ""},
        {{"--restore", "EMP1"}, false, "EMP1"},
        {{"--restore", "EMP1", "--at", "2024-05-03 14:30", "--verbose"}, false, "EMP1"},
        {{"--restore", "EMP1", "--file", "/b/EMP1-20240503-1430.GBK"}, false, "EMP1"},
        {{"--restore", "EMP1", "--in-place", "--yes", "--empresa-id", "7"}, false, "EMP1"},
        {{"--restore", "EMP1", "--from-offsite", "--at", "2024-05-03 14:30"}, false, "EMP1"},
        {{"--restore"}, true, ""},
        {{"--restore", "--in-place"}, true, ""},
        {{"--restore", "EMP1", "--at"}, true, ""},
        {{"--restore", "EMP1", "--at", "--yes"}, true, ""},
        {{"--restore", "EMP1", "--file", ""}, true, ""},
        {{"--restore", "EMP1", "--at", "2024-05-03 14:30", "--file", "x.GBK"}, true, ""},
        {{"--restore", "EMP1", "--from-offsite", "--file", "x.GBK"}, true, ""},
        {{"--restore", "EMP1", "--yes"}, true, ""},
        {{"--restore", "EMP1", "--run-now"}, true, ""},
        {{"--restore", "EMP1", "--json"}, true, ""},
        {{"--at", "2024-05-03 14:30"}, true, ""},
        {{"--in-place", "--yes"}, true, ""},
        {{"--run-now", "--from-offsite"}, true, ""},
    };
    for (const Case& c : cases) {
        const CommandLine line = ParseCommandLine(c.args);
        const std::string label = ::testing::PrintToString(c.args);
        EXPECT_EQ(!line.error.empty(), c.error) << label << ": " << line.error;
        if (!c.error) {
            // The code is read from listCompany when list is set and from restoreCompany
            // otherwise, so one column serves both commands.
            EXPECT_EQ(line.list ? line.listCompany : line.restoreCompany, c.company) << label;
        }
    }
    // One restore line with every option checks that each value lands in its own field, which the
    // table above does not look at.
    const CommandLine restore = ParseCommandLine(
        {"--restore", "EMP1", "--at", "2024-05-03 14:30", "--in-place", "--yes", "--from-offsite"});
    EXPECT_EQ(restore.restoreAt, "2024-05-03 14:30");
    EXPECT_TRUE(restore.inPlace && restore.yes && restore.fromOffsite);
}

// The setup program's options go alone: whatever else is given is a usage error, never a
// registration made with part of the line.
TEST(CommandLine, ServiceOptionsGoAlone) {
    // install and remove are the expected flags; they are compared only on rows that must be
    // accepted.
    struct Case {
        std::vector<std::string> args;
        bool install, remove, error;
    };
    // Any second word, another option or a folder alike, makes the line a usage error.
    const Case cases[] = {
        {{"--install-service"}, true, false, false},
        {{"--remove-service"}, false, true, false},
        {{"--install-service", "--remove-service"}, true, true, true},
        {{"--install-service", "--headless"}, true, false, true},
        {{"--headless", "--remove-service"}, false, true, true},
        {{"--install-service", "C:\\krvbackup"}, true, false, true},
    };
    for (const Case& c : cases) {
        const CommandLine line = ParseCommandLine(c.args);
        const std::string label = ::testing::PrintToString(c.args);
        EXPECT_EQ(!line.error.empty(), c.error) << label << ": " << line.error;
        if (!c.error) {
            EXPECT_EQ(line.installService, c.install) << label;
            EXPECT_EQ(line.removeService, c.remove) << label;
        }
    }
}

// Off Windows the service options say where they belong and fail, and --help does not
// offer them (the manual page lists what --help lists).
TEST(FrontEnd, ServiceOptionsExistOnlyOnWindows) {
    // The built program runs as a child in an empty temporary folder, so no settings file is
    // present.
    TempDir dir;
    for (const char* option : {"--install-service", "--remove-service"}) {
        // Each service option must end with status 1, say "only on Windows" on standard error and
        // write nothing to standard output.
        const Finished f = runProgram(KRV_EXECUTABLE, dir, {option});
        EXPECT_EQ(f.status, 1) << option;
        EXPECT_NE(f.err.find("only on Windows"), std::string::npos) << option << ": " << f.err;
        EXPECT_EQ(f.out, "") << option;
    }
    const Finished help = runProgram(KRV_EXECUTABLE, dir, {"--help"});
    // --help must not mention either service option, so no text containing "-service" may appear.
    EXPECT_EQ(help.out.find("-service"), std::string::npos);
}

// An unknown option ends with status 2, naming the option and printing the usage text on standard
// error.
TEST(FrontEnd, UsageErrorIsStatusTwoWithUsageText) {
    TempDir dir;
    const Finished f = runProgram(KRV_EXECUTABLE, dir, {"--now"});
    EXPECT_EQ(f.status, 2);
    EXPECT_NE(f.err.find("unknown option '--now'"), std::string::npos) << f.err;
    EXPECT_NE(f.err.find("Usage: krvbackup"), std::string::npos);
}

// --help and --version both end with status 0.
TEST(FrontEnd, HelpAndVersion) {
    TempDir dir;
    Finished f = runProgram(KRV_EXECUTABLE, dir, {"--help"});
    EXPECT_EQ(f.status, 0);
    EXPECT_NE(f.out.find("--run-now"), std::string::npos);
    EXPECT_NE(f.out.find("--tick"), std::string::npos);
    f = runProgram(KRV_EXECUTABLE, dir, {"--version"});
    EXPECT_EQ(f.status, 0);
    // rfind at position 0 returning 0 means the version output begins with "krvbackup ".
    EXPECT_EQ(f.out.rfind("krvbackup ", 0), 0u) << f.out;
}

// Run in the wrong folder (or with a settings file that names no server), every console
// front end says so once, naming the file and the folder, before anything else: the check
// as its status line, UNKNOWN (3) by the rules of monitoring plugins; the others on
// standard error, failing.
TEST(FrontEnd, WithoutAUsableSettingsFileEachConsoleFrontEndSaysSoOnceAndEnds) {
    // why is the expected text after "settings file ADMINBD.inf"; its '@' is replaced by the
    // folder before comparing.
    struct Case {
        const char* content;  // nullptr: no settings file
        const char* why;
    };
    // The second file has keys but no SERVIDOR= line, so the server is never seen and no admin
    // database is formed; that yields the "names no database server" line.
    const Case cases[] = {
        {nullptr,
         " not found in @ (nor its spare copy ADMINBD.cop); krvbackup reads it from "
         "the folder it runs in, its installation folder"},
        {"RUTABD=/x.gdb\r\nRUTABACKUP=/tmp\r\n",
         " in @ names no database server (no SERVIDOR= line)"},
    };
    // Every console front end is run against both cases, --headless included.
    const std::vector<std::vector<std::string>> frontEnds = {
        {"--check"},   {"--run-now"}, {"--tick"},
        {"--verify"},  {"--prune"},   {"--prune", "--dry-run"},
        {"--headless"}};
    for (const Case& c : cases) {
        for (const std::vector<std::string>& args : frontEnds) {
            // A fresh folder per run keeps a file written or copied by one run from reaching the
            // next.
            TempDir dir;
            if (c.content != nullptr) {
                dir.write("ADMINBD.inf", c.content);
            }
            // SettingsFileProblem strips trailing separators from the folder it names, so the last
            // character of dir.folder(), its separator, is dropped to match.
            std::string folder = dir.folder();
            folder.pop_back();
            std::string why = c.why;
            why.replace(why.find('@'), 1, folder);
            // The expected line is exactly what SettingsFileProblem returns plus a newline, so the
            // text must be printed once and unchanged.
            const std::string line = "settings file ADMINBD.inf" + why + "\n";
            // A retention that is on: --prune would look at nothing without one.
            const Finished f = runProgram(KRV_EXECUTABLE, dir, args, 0,
                                          std::chrono::milliseconds(0), {"KRV_KEEP_LAST=3"});
            // The check prints the line as its status line on standard output with status 3 and
            // nothing on standard error.
            if (args[0] == "--check") {
                EXPECT_EQ(f.status, 3);
                EXPECT_EQ(f.out, "KRVBACKUP UNKNOWN - " + line);
                EXPECT_EQ(f.err, "");
            } else {
                // Every other front end prints the line on standard error after "krvbackup: " and
                // ends with status 1.
                EXPECT_EQ(f.status, 1) << args[0];
                EXPECT_EQ(f.out, "") << args[0];
                EXPECT_EQ(f.err, "krvbackup: " + line) << args[0];
            }
            // The settings file must exist afterwards only when the test wrote it, so no front end
            // creates one while refusing to start.
            EXPECT_EQ(dir.exists("ADMINBD.inf"), c.content != nullptr) << args[0];
        }
    }
}

// The settings name a local server and the temporary folder for backups, so the run gets past the
// settings. KRV_FBCLIENT points the program at a client library that does not exist.
TEST(FrontEnd, WithoutTheFirebirdClientLibraryTheProgramSaysSoAndEnds) {
    TempDir dir;
    dir.write("ADMINBD.inf",
              "SERVIDOR=localhost\nRUTABD=/x.gdb\nRUTABACKUP=" + dir.folder() + "\n");
    for (const char* mode : {"--run-now", "--headless"}) {
        const Finished f = runProgram(KRV_EXECUTABLE, dir, {mode}, 0, std::chrono::milliseconds(0),
                                      {"KRV_FBCLIENT=/no/such/libfbclient.so.2"});
        // Both --run-now and --headless must end with status 1, the exact message on standard
        // error and nothing on standard output.
        EXPECT_EQ(f.status, 1) << mode;
        EXPECT_EQ(f.err,
                  "Error: InterBase library gds32.dll not found in the path. Please install "
                  "InterBase to use this functionality\n")
            << mode;
        EXPECT_EQ(f.out, "") << mode;
    }
}

// Each signal gets its own folder with usable settings; runProgram sends it 300 ms after the
// start.
TEST(FrontEnd, HeadlessEndsCleanlyOnSigtermAndSigint) {
    for (int signal : {SIGTERM, SIGINT}) {
        TempDir dir;
        dir.write("ADMINBD.inf",
                  "SERVIDOR=localhost\nRUTABD=/x.gdb\nRUTABACKUP=" + dir.folder() + "\n");
        const auto started = std::chrono::steady_clock::now();
        const Finished f =
            runProgram(KRV_EXECUTABLE, dir, {"--headless"}, signal, std::chrono::milliseconds(300));
        // A signalled headless run must count as a normal end: status 0, nothing on standard
        // error.
        EXPECT_EQ(f.status, 0) << "signal " << signal << ": " << f.err;
        EXPECT_EQ(f.err, "");
        // The 20-second bound catches a front end that ignores the signal and runs on until
        // runProgram gives up.
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(20));
    }
}

#ifdef KRV_TEST_WITH_GUI
// The offscreen platform lets the window run without a display; SIGTERM after 1.5 s must end it
// with status 0.
TEST(FrontEnd, TheWindowEndsCleanlyOnSigterm) {
    TempDir dir;
    dir.write("ADMINBD.inf",
              "SERVIDOR=localhost\nRUTABD=/x.gdb\nRUTABACKUP=" + dir.folder() + "\n");
    const Finished f = runProgram(KRV_EXECUTABLE, dir, {}, SIGTERM, std::chrono::milliseconds(1500),
                                  {"QT_QPA_PLATFORM=offscreen"});
    EXPECT_EQ(f.status, 0) << f.err;
}
#else
// A build without the window (the sanitizers' build) says so instead of opening it.
TEST(FrontEnd, ABuildWithoutTheWindowSaysSo) {
    // With no arguments such a build refuses with status 2 and one line pointing to --headless.
    TempDir dir;
    const Finished f = runProgram(KRV_EXECUTABLE, dir, {});
    EXPECT_EQ(f.status, 2);
    EXPECT_EQ(f.err, "krvbackup: built without the window; use --headless\n");
}
#endif

// A reader of the output that has gone (`krvbackup ... | head -0`): each front end ends
// as it does with its output in files, never by SIGPIPE, whatever it writes to standard
// output or error.
TEST(FrontEnd, AClosedOutputNeverEndsTheProgram) {
    // The backup folder is appended per case, since each case has its own temporary folder.
    const std::string settings = "SERVIDOR=localhost\nRUTABD=/x.gdb\nRUTABACKUP=";
    // By default a case has no settings file, no signal and no extra environment.
    const struct Case {
        const char* name;
        std::vector<std::string> args;
        bool withSettings = false;
        int signal = 0;
        std::chrono::milliseconds signalAfter{0};
        std::vector<std::string> env = {};
    } cases[] = {
        {"help", {"--help"}},
        {"version", {"--version"}},
        {"usage error", {"--now"}},
        {"run-now without settings", {"--run-now", "--verbose"}},
        {"check without settings", {"--check"}},
        {"prune dry run", {"--prune", "--dry-run"}},
        {"headless until SIGTERM", {"--headless"}, false, SIGTERM, std::chrono::milliseconds(300)},
        {"headless without the client library",
         {"--headless"},
         true,
         0,
         std::chrono::milliseconds(0),
         {"KRV_FBCLIENT=/no/such/libfbclient.so.2"}},
        {"window until SIGTERM",
         {},
         true,
         SIGTERM,
         std::chrono::milliseconds(1500),
         {"QT_QPA_PLATFORM=offscreen"}},
    };
    // Each case runs twice: once with its output to files, which gives the status expected; then
    // with its output on a pipe nobody reads.
    for (const Case& c : cases) {
        TempDir dir;
        if (c.withSettings) {
            dir.write("ADMINBD.inf", settings + dir.folder() + "\n");
        }
        const Finished toFiles =
            runProgram(KRV_EXECUTABLE, dir, c.args, c.signal, c.signalAfter, c.env);
        // A case that printed nothing could not meet the closed pipe, so it would prove nothing;
        // the assertion stops it here.
        ASSERT_NE(toFiles.out + toFiles.err, "") << c.name << ": it writes nothing";

        // The read end is closed at once, so any write by the child meets a pipe without a reader.
        // O_CLOEXEC closes the pipe on exec in any child that does not take it as its output.
        int fds[2];
        ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
        ::close(fds[0]);
        // The write end is handed to the started program; the test closes its own copy so that
        // only the child holds it.
        test::StartedProgram program(KRV_EXECUTABLE, dir, c.args, c.env, "", fds[1]);
        ::close(fds[1]);
        ASSERT_TRUE(program.started()) << c.name;
        // The signal is sent after the same delay as in the first run, so both runs end the same
        // way.
        if (c.signal != 0) {
            std::this_thread::sleep_for(c.signalAfter);
            program.signal(c.signal);
        }
        const Finished toClosedPipe = program.wait();
        // A status of 128 + SIGPIPE is how an end by SIGPIPE shows up; the program must never end
        // that way.
        EXPECT_NE(toClosedPipe.status, 128 + SIGPIPE) << c.name;
        // The status must match the run that wrote to files, so a failed write does not change the
        // outcome either.
        EXPECT_EQ(toClosedPipe.status, toFiles.status) << c.name;
    }
}

}  // namespace
}  // namespace krv
