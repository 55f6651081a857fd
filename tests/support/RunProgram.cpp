#include "support/RunProgram.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <thread>

extern char** environ;

namespace krv::test {

Finished runProgram(const std::string& program, const TempDir& dir,
                    const std::vector<std::string>& args, int signal,
                    std::chrono::milliseconds signalAfter,
                    const std::vector<std::string>& extraEnv) {
    const std::string outPath = (dir.path() / "stdout.txt").string();
    const std::string errPath = (dir.path() / "stderr.txt").string();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    posix_spawn_file_actions_addchdir_np(&actions, dir.path().c_str());
    std::vector<std::string> argv{program};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> raw;
    for (auto& a : argv) {
        raw.push_back(a.data());
    }
    raw.push_back(nullptr);
    // Settings given first win over the environment's own.
    std::vector<std::string> env = extraEnv;
    for (char** e = environ; *e != nullptr; ++e) {
        env.emplace_back(*e);
    }
    std::vector<char*> rawEnv;
    for (auto& e : env) {
        rawEnv.push_back(e.data());
    }
    rawEnv.push_back(nullptr);
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, raw[0], &actions, nullptr, raw.data(), rawEnv.data());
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

}  // namespace krv::test
