// Running the init system's commands (service scripts, systemctl): a fixed program with
// fixed arguments, started through posix_spawn without a shell, in the root folder with a
// fixed environment as service(8) gives, standard input and error on /dev/null, no other
// inherited descriptors, no blocked or ignored signals inherited from the caller. POSIX
// only.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace krv {

// The environment every command gets.
std::vector<std::string> CommandEnvironment();

// Starts a command in a session of its own and returns at once, its standard output on
// /dev/null. The process id, or -1 when it could not be started.
pid_t StartCommand(const std::vector<std::string>& argv);

// True while a command from StartCommand still runs; reaps it once it has ended.
bool CommandRunning(pid_t pid);

struct CommandResult {
    int exitCode = -1;  // -1 when it ended by a signal
    std::string output;
};

// Runs a command to its end and gives its exit code and standard output. Nothing when it
// could not be started or did not end within the limit (it is then killed).
std::optional<CommandResult> RunCommand(const std::vector<std::string>& argv,
                                        std::chrono::milliseconds limit);

}  // namespace krv
