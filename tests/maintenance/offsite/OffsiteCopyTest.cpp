// The off-site copy's program on the real disk, without a database server: what the
// program gets (arguments, folder, environment, never the SYSDBA login), how each way of
// ending is told apart (a failure, a signal, a program that hangs past its limit, a
// chatty one) and which programs root refuses to run. How its setting is split into
// words: tests/settings/ProgramCommandTest.cpp.
#include "maintenance/offsite/OffsiteCopy.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <thread>

#include "platform/TrustedFile.h"
#include "support/TempDir.h"

namespace krv {
namespace {

using std::chrono::milliseconds;
using test::TempDir;
namespace fs = std::filesystem;

// ---- the program's run ----

class OffsiteRunTest : public ::testing::Test {
protected:
    // Writes an executable script of root's in the folder; its full path.
    std::string script(const std::string& name, const std::string& body,
                       fs::perms mode = fs::perms::owner_all) {
        dir.write(name, "#!/bin/sh\n" + body + "\n");
        fs::permissions(dir.path() / name, mode);
        return dir.folder() + name;
    }
    OffsiteRun run(const std::vector<std::string>& argv, milliseconds limit = milliseconds(30000)) {
        lines.clear();
        return OffsiteCopy::Run(argv, "/srv/datos krv/Backups/EMP1-20240503-1430.GBK",
                                dir.path().string(),
                                OffsiteCopy::Environment("/var/lib/krv", "EMP1"), limit,
                                [this](const std::string& line) { lines.push_back(line); });
    }

    // Whether the process whose number the program wrote to the file still runs (a
    // zombie waiting for whoever adopted it to reap it counts as gone); waits a little
    // for a process just killed.
    bool stillRuns(const std::string& pidFile) const {
        pid_t pid = 0;
        std::ifstream(dir.path() / pidFile) >> pid;
        EXPECT_GT(pid, 0) << pidFile;
        if (pid <= 0) {
            return false;
        }
        auto alive = [pid] {
            std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
            std::string number, name, state;
            return static_cast<bool>(stat >> number >> name >> state) && state != "Z";
        };
        for (int i = 0; i < 500 && alive(); ++i) {
            std::this_thread::sleep_for(milliseconds(10));
        }
        return alive();
    }

    TempDir dir;
    std::vector<std::string> lines;
};

TEST_F(OffsiteRunTest, GetsItsArgumentsTheBackupFolderAndASmallEnvironment) {
    const char* password = std::getenv("ISC_PASSWORD");
    const std::optional<std::string> saved =
        password != nullptr ? std::optional<std::string>(password) : std::nullopt;
    ::setenv("ISC_PASSWORD", "secret-leak-check", 1);
    ::setenv("ISC_USER", "SYSDBA", 1);
    ::setenv("LC_TIME", "C.UTF-8", 1);
    const std::string program = script("copia", "printf '[%s]' \"$@\"; echo\npwd\nenv | sort");
    const OffsiteRun result = run({program, "fixed one", "-x"});
    ::unsetenv("ISC_USER");
    ::unsetenv("LC_TIME");
    if (saved) {
        ::setenv("ISC_PASSWORD", saved->c_str(), 1);
    } else {
        ::unsetenv("ISC_PASSWORD");
    }

    EXPECT_EQ(result.end, OffsiteRun::End::Succeeded);
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[0], "[fixed one][-x][/srv/datos krv/Backups/EMP1-20240503-1430.GBK]");
    EXPECT_EQ(lines[1], dir.path().string());
    std::vector<std::string> environment(lines.begin() + 2, lines.end());
    // sh adds PWD (and may add SHLVL) of its own; nothing else comes from us.
    std::erase_if(environment, [](const std::string& e) {
        return e.rfind("PWD=", 0) == 0 || e.rfind("SHLVL=", 0) == 0 || e.rfind("_=", 0) == 0 ||
               e.rfind("OLDPWD=", 0) == 0;
    });
    const char* lang = std::getenv("LANG");
    EXPECT_EQ(environment,
              (std::vector<std::string>{
                  "HOME=/var/lib/krv", "KRV_BACKUP_NAME=EMP1",
                  std::string("LANG=") + (lang != nullptr && *lang != '\0' ? lang : "C"),
                  "LC_TIME=C.UTF-8",
                  "PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin"}));
}

struct EndCase {
    const char* name;
    const char* body;
    milliseconds limit;
    OffsiteRun::End end;
    int exitCode;
    int signal;
    std::vector<std::string> lines;
};

TEST_F(OffsiteRunTest, EachWayOfEndingIsToldApartAndTheOutputComesLineByLine) {
    const EndCase cases[] = {
        {"ok", "echo copied", milliseconds(30000), OffsiteRun::End::Succeeded, 0, 0, {"copied"}},
        {"fails",
         "echo 'no repository' >&2; exit 3",
         milliseconds(30000),
         OffsiteRun::End::Failed,
         3,
         0,
         {"no repository"}},
        {"killed",
         "echo before; kill -9 $$",
         milliseconds(30000),
         OffsiteRun::End::Failed,
         -1,
         SIGKILL,
         {"before"}},
        // Lines before the limit are kept; the program and its group are killed.
        {"hangs",
         "echo started; sleep 3600; echo late",
         milliseconds(300),
         OffsiteRun::End::Overran,
         -1,
         0,
         {"started"}},
        {"closes its output and hangs",
         "echo started; exec >&- 2>&-; sleep 3600",
         milliseconds(300),
         OffsiteRun::End::Overran,
         -1,
         0,
         {"started"}},
        // CR LF ends lines; the last line needs no line end; other controls stay for the
        // caller to escape.
        {"crlf",
         "printf 'one\\r\\ntwo\\tx\\033[0m\\rthree'",
         milliseconds(30000),
         OffsiteRun::End::Succeeded,
         0,
         0,
         {"one", "two\tx\033[0m\rthree"}},
    };
    for (const EndCase& c : cases) {
        const OffsiteRun result = run({script("copia", c.body)}, c.limit);
        EXPECT_EQ(result.end, c.end) << c.name;
        EXPECT_EQ(result.exitCode, c.exitCode) << c.name;
        EXPECT_EQ(result.signal, c.signal) << c.name;
        EXPECT_EQ(lines, c.lines) << c.name;
        EXPECT_EQ(result.droppedLines, 0) << c.name;
    }
}

TEST_F(OffsiteRunTest, AHungProgramIsEndedWithEverythingItStarted) {
    const std::string program = script("copia", "sleep 3600 & echo $! > child.pid\nwait");
    const OffsiteRun result = run({program}, milliseconds(500));
    EXPECT_EQ(result.end, OffsiteRun::End::Overran);
    EXPECT_FALSE(stillRuns("child.pid")) << "the program's child still runs";
}

// The program's end is its exit: what it leaves running is not waited for (a hang here
// is caught by the test's time limit), and goes with it.
TEST_F(OffsiteRunTest, WhatTheProgramLeavesRunningIsNotWaitedForAndGoesWithIt) {
    const struct {
        const char* name;
        const char* body;
        OffsiteRun::End end;
        int exitCode;
        std::vector<std::string> lines;
        bool outputHeld;
    } cases[] = {
        {"a child holding the output",
         "sleep 600 & echo $! > child.pid\necho copied",
         OffsiteRun::End::Succeeded,
         0,
         {"copied"},
         true},
        {"a child holding the output, and a failure",
         "sleep 600 & echo $! > child.pid\necho 'no repository' >&2; exit 3",
         OffsiteRun::End::Failed,
         3,
         {"no repository"},
         true},
        {"a child that let the output go",
         "sleep 600 >/dev/null 2>&1 & echo $! > child.pid\necho copied",
         OffsiteRun::End::Succeeded,
         0,
         {"copied"},
         false},
        // What a child writes shortly after the program's exit is still read.
        {"a child that writes on a little",
         "(sleep 0.2; echo finished; sleep 600) & echo $! > child.pid\necho started",
         OffsiteRun::End::Succeeded,
         0,
         {"started", "finished"},
         true},
    };
    for (const auto& c : cases) {
        // Far beyond the time after the exit: a run that waits for the child overruns.
        const OffsiteRun result = run({script("copia", c.body)}, milliseconds(120'000));
        EXPECT_EQ(result.end, c.end) << c.name;
        EXPECT_EQ(result.exitCode, c.exitCode) << c.name;
        EXPECT_EQ(lines, c.lines) << c.name;
        EXPECT_EQ(result.outputHeldAfterExit, c.outputHeld) << c.name;
        EXPECT_FALSE(stillRuns("child.pid")) << c.name << ": the program's child still runs";
        fs::remove(dir.path() / "child.pid");
    }
}

TEST_F(OffsiteRunTest, AChattyProgramIsReadToItsEndButOnlySoManyLinesAreKept) {
    const OffsiteRun result =
        run({script("copia",
                    "i=0; while [ $i -lt 1500 ]; do echo line $i; i=$((i+1)); done\n"
                    "head -c 5000 /dev/zero | tr '\\0' x; echo; exit 4")});
    EXPECT_EQ(result.end, OffsiteRun::End::Failed);
    EXPECT_EQ(result.exitCode, 4);
    ASSERT_EQ(lines.size(), static_cast<std::size_t>(OffsiteCopy::kLineLimit));
    EXPECT_EQ(lines.front(), "line 0");
    EXPECT_EQ(lines.back(), "line 999");
    EXPECT_EQ(result.droppedLines, 501);

    run({script("copia", "head -c 5000 /dev/zero | tr '\\0' x")});
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], std::string(OffsiteCopy::kLineLength, 'x') + "...");
}

TEST_F(OffsiteRunTest, RootRunsOnlyAProgramThatOnlyRootCouldHaveWritten) {
    struct Refusal {
        const char* name;
        fs::perms mode;
        const char* why;
    } refusals[] = {
        {"writable by the group", fs::perms::owner_all | fs::perms::group_write,
         "lo pueden escribir el grupo u otros; corrija con: chmod go-w "},
        {"not executable", fs::perms::owner_read | fs::perms::owner_write,
         "no tiene permiso de ejecución"},
    };
    for (const Refusal& r : refusals) {
        const std::string program = script("copia", "touch ran", r.mode);
        const OffsiteRun result = run({program});
        EXPECT_EQ(result.end, OffsiteRun::End::NotRun) << r.name;
        EXPECT_EQ(result.whyNotRun.rfind(r.why, 0), 0u) << r.name << ": " << result.whyNotRun;
        EXPECT_FALSE(dir.exists("ran")) << r.name;
    }
    const OffsiteRun missing = run({dir.folder() + "nothing-here"});
    EXPECT_EQ(missing.end, OffsiteRun::End::NotRun);
    EXPECT_EQ(missing.whyNotRun,
              std::string(ProgramText::kMissing) + " " + dir.folder() + "nothing-here");
}

// Whoever may write a folder on the program's way may put another program at its name:
// each folder from the root down, through every link, is held to the program's rule.
TEST_F(OffsiteRunTest, RootRunsOnlyAProgramWhoseFoldersOnlyRootCouldHaveWritten) {
    constexpr uid_t kNobody = 65534;
    // Folders of the test's folder, each root's with mode 0700 unless a case says else,
    // and "bin/copia", a program of root's that root may run.
    const auto folder = [this](const std::string& name, fs::perms mode = fs::perms::owner_all) {
        fs::create_directories(dir.path() / name);
        fs::permissions(dir.path() / name, mode);
        return dir.folder() + name;
    };
    const auto program = [this, &folder](const std::string& in) {
        folder(in);
        dir.write(in + "/copia", "#!/bin/sh\ntouch ran\n");
        fs::permissions(dir.path() / in / "copia", fs::perms::owner_all);
        return dir.folder() + in + "/copia";
    };
    const auto groupWritable = fs::perms::owner_all | fs::perms::group_all;
    const auto sticky = fs::perms::all | fs::perms::sticky_bit;
    const struct {
        const char* name;
        std::function<std::string()> make;  // the program's path as set
        std::string refused;                // what the reason names and why; "" runs
        const char* why;
    } cases[] = {
        {"its own folder writable by the group",
         [&] {
             folder("open", groupWritable);
             return program("open/bin");
         },
         "open", TrustText::kWritableByOthers},
        {"a folder above writable by others",
         [&] {
             folder("open", fs::perms::owner_all | fs::perms::others_all);
             return program("open/deep/bin");
         },
         "open", TrustText::kWritableByOthers},
        {"a folder of another user",
         [&] {
             const std::string theirs = folder("theirs");
             ::chown(theirs.c_str(), kNobody, kNobody);
             return program("theirs/bin");
         },
         "theirs", TrustText::kForeignOwner},
        {"a link into a folder writable by the group",
         [&] {
             folder("open", groupWritable);
             program("open/bin");
             folder("safe");
             fs::create_symlink("../open/bin/copia", dir.path() / "safe/copia");
             return dir.folder() + "safe/copia";
         },
         "open", TrustText::kWritableByOthers},
        {"a folder reached through a link to a folder writable by the group",
         [&] {
             folder("open", groupWritable);
             program("open/bin");
             fs::create_symlink(dir.folder() + "open", dir.path() / "alias");
             return dir.folder() + "alias/bin/copia";
         },
         "open", TrustText::kWritableByOthers},
        {"a link of another user",
         [&] {
             program("bin");
             folder("safe");
             fs::create_symlink("../bin/copia", dir.path() / "safe/copia");
             ::lchown((dir.folder() + "safe/copia").c_str(), kNobody, kNobody);
             return dir.folder() + "safe/copia";
         },
         "safe/copia", TrustText::kForeignOwner},
        {"a sticky folder of root's that everyone may write, as /tmp",
         [&] {
             folder("shared", sticky);
             return program("shared/bin");
         },
         "", ""},
        {"links among trusted folders",
         [&] {
             program("bin");
             folder("safe");
             fs::create_symlink(dir.folder() + "bin", dir.path() / "safe/tools");
             return dir.folder() + "safe/./tools/../bin/copia";
         },
         "", ""},
    };
    for (const auto& c : cases) {
        fs::remove_all(dir.path());
        fs::create_directory(dir.path());
        fs::permissions(dir.path(), fs::perms::owner_all);
        const OffsiteRun result = run({c.make()});
        if (c.refused.empty()) {
            EXPECT_EQ(result.end, OffsiteRun::End::Succeeded) << c.name << ": " << result.whyNotRun;
            EXPECT_TRUE(dir.exists("ran")) << c.name;
            continue;
        }
        const std::string refused = dir.folder() + c.refused;
        EXPECT_EQ(result.end, OffsiteRun::End::NotRun) << c.name;
        EXPECT_EQ(result.whyNotRun, refused + ": " + c.why + refused) << c.name;
        EXPECT_FALSE(dir.exists("ran")) << c.name;
    }
}

}  // namespace
}  // namespace krv
