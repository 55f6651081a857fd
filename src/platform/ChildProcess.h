// Running programs of the system and of the operator (service scripts, systemctl, the
// off-site copy): a fixed program with fixed arguments, started without a shell, in a
// given folder (the root folder for the init system's commands) with a given environment
// (a fixed one as service(8) gives by default), standard input on the null device (or a
// text given to it), no other inherited files. On POSIX through posix_spawn, no blocked
// or ignored signals inherited from the caller, each program in a process group of its
// own; on Windows through CreateProcessW, each program in a job object that ends the
// whole tree with it. Every call that sets up a start is checked. Error numbers are the
// C library's (errno values) on every platform.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace krv {

// A process as the system numbers it (ProcessId on POSIX).
using ProcessId = int;

// The environment every command gets.
std::vector<std::string> CommandEnvironment();

// Starts a command in a session of its own and returns at once, its standard output on
// /dev/null. The process id, or -1 when it could not be started.
ProcessId StartCommand(const std::vector<std::string>& argv);

// True while a command from StartCommand still runs; reaps it once it has ended.
bool CommandRunning(ProcessId pid);

struct CommandResult {
    int exitCode = -1;  // -1 when it ended by a signal
    std::string output;
};

// Runs a command to its end and gives its exit code and standard output. Nothing when it
// could not be started or did not end within the limit (it is then killed).
std::optional<CommandResult> RunCommand(const std::vector<std::string>& argv,
                                        std::chrono::milliseconds limit);

// A program waited for, with what it prints handed over as it comes.
struct ProgramRun {
    std::vector<std::string> argv;  // the program's full path first
    // "NAME=value" entries; CommandEnvironment() when empty.
    std::vector<std::string> environment;
    std::string workingFolder = "/";
    // Standard error into the same pipe as the output (else /dev/null).
    bool errorsToOutput = false;
    std::chrono::milliseconds limit{0};
    // Each piece of output as it is read; without it the output is collected (up to a
    // megabyte) into ProgramOutcome::output.
    std::function<void(std::string_view)> onOutput;
    // When set, the program's end is its exit: once it has exited, its output is read
    // for at most this long more (within the limit), then whatever is left of its
    // process group is killed (a child started with `cmd &` that still holds the
    // output is not waited for) and the run ends with the program's own exit status.
    // Unset, the run lasts until the output is closed and the program has ended.
    std::optional<std::chrono::milliseconds> outputAfterExit;
    // When set, the program's standard input: this text, then its end (else /dev/null).
    // Written as the program reads it, while its output is read; what it leaves unread
    // when it closes its input or its output, or exits, is dropped.
    std::optional<std::string> input;
};

struct ProgramOutcome {
    int startError = 0;    // the error of a start that failed; 0 when it was started
    bool overran = false;  // still running at the limit: it and its group were killed
    int exitCode = -1;     // -1 when a signal ended it
    int signal = 0;        // the signal that ended it, or 0
    // With outputAfterExit: the program had exited, but its output was still held open
    // when that time was over (what held it was killed).
    bool outputHeldAfterExit = false;
    std::string output;
};

// This program's own environment, "NAME=value" entries.
std::vector<std::string> ProcessEnvironment();

// How the installation's batch file is run where it is, as this system runs such a file:
// on POSIX the file itself as a program, one without a "#!" line (ENOEXEC) through the
// shell; on Windows a .Bat through the command interpreter, "cmd.exe /c".
struct ScriptStart {
    int error = 0;              // 0, or the error of the start
    bool throughShell = false;  // the error is the interpreter's start
    std::string shell;          // the interpreter's name ("/bin/sh", "cmd.exe")
};
// Starts `name` (a file in `folder`, its working folder) with one argument, as
// StartProgramInGroup starts a program. ENOENT in `error`, not through the shell: the
// file is there but what would run it is missing.
ScriptStart StartScriptInGroup(const std::string& folder, const std::string& name,
                               const std::string& argument, ProcessId& pid);

// Starts a program and leaves it running for the caller to wait for (the batch file):
// `argv` first the program (relative to `folder`, its working folder), this program's
// own environment, standard input, output and error on /dev/null, a process group of its
// own, signals as for a fresh process. 0 and the process id, or the error of the start
// (ENOEXEC for a file the system cannot run as a program, ENOENT for a missing program
// or interpreter).
int StartProgramInGroup(const std::vector<std::string>& argv, const std::string& folder,
                        ProcessId& pid);
// Waits for a program from StartProgramInGroup at most `limit`, looking every 50 ms: its
// exit code (-1 when a signal ended it or it was reaped elsewhere), or nothing when it
// still runs at the limit.
std::optional<int> WaitProgramAtMost(ProcessId pid, std::chrono::milliseconds limit);
// Kills the program's whole group and reaps it.
void KillProgramGroup(ProcessId pid) noexcept;

// What the file at a path is as a program that root may run (the batch file, the
// off-site copy's program).
enum class ProgramFile {
    Runnable,          // a regular, executable file whose owner and mode can be trusted
    Missing,           // nothing of that name
    BrokenLink,        // a link to a file that does not exist
    Folder,            // a folder
    NotRegular,        // anything else that is not a regular file
    ForeignOwner,      // owned by someone other than root or the running user
    WritableByOthers,  // its group or others may write it
    NotExecutable,     // no execute permission
    CannotInspect,     // a call failed; `error` holds the system's error number
};
ProgramFile InspectProgramFile(const std::string& path, int& error);

// Runs the program in a process group of its own to its end (its output closed and the
// process ended, or with outputAfterExit its exit), at most `limit`; past it, the whole
// group is killed.
ProgramOutcome RunProgram(const ProgramRun& run);

}  // namespace krv
