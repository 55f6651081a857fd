// A program of the operator's that root runs at a step of the maintenance (the off-site
// copy after each backup, the notification after a run): named in a setting by its full
// path with its fixed arguments, run without a shell, in a given folder, with a small
// fixed environment (never the SYSDBA login), waited for at most a time limit; its end is
// its exit, not the end of what it left running. The program and every folder on its way
// must be such as only root (or the running user) could have written. Not the place that
// logs or decides what a failure means: its callers do.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "maintenance/pass/ProgramFileText.h"
#include "settings/EnvironmentSettings.h"

namespace krv {

// Why the file at `program` cannot be run by root, or "" when it looks runnable (a
// regular, executable file owned by root or the running user that neither group nor
// others can write); `missing` set when there is nothing of that name. Every program of
// the operator's is held to it, the batch file too.
std::string WhyNotRunnable(const std::string& program, bool& missing);

// How a run of the program ended.
struct ProgramEnd {
    enum class End {
        Succeeded,  // exit status 0
        Failed,     // another exit status, or ended by a signal
        Overran,    // still running at the limit; it and its process group were killed
        NotRun,     // refused or could not be started (whyNotRun says why)
    };
    End end = End::NotRun;
    int exitCode = -1;
    int signal = 0;
    std::string whyNotRun;
    // Output lines beyond the limit of lines, read and dropped.
    int droppedLines = 0;
    // It had exited, but what it left running still held its output after
    // kOutputAfterExit (and was killed).
    bool outputHeldAfterExit = false;
};

class OperatorProgram {
public:
    // At most this many output lines are handed on, each cut at this many bytes.
    static constexpr int kLineLimit = 1000;
    static constexpr std::size_t kLineLength = 2000;
    // Once the program has exited, its output is read this long more at most; then what
    // it left in its process group (a script's `cmd &` holding the output) is killed and
    // its exit status counts.
    static constexpr std::chrono::seconds kOutputAfterExit{5};

    // The environment of the program: PATH (fixed; on Windows with the system's own
    // SystemRoot, windir, ComSpec, PATHEXT, TEMP and TMP), HOME (the installation folder),
    // LANG (the program's, else C) and the program's own LC_* settings, then `own` (the
    // caller's "NAME=value" entries). Nothing else: never the SYSDBA login.
    static std::vector<std::string> Environment(const std::string& home,
                                                const std::vector<std::string>& own);

    // Runs argv in the folder, with the environment, at most `limit`, with `input` (when
    // given) on its standard input. Its standard output and error, as one stream, go to
    // `line` one line at a time (without its line end) as they come. The program must be
    // an executable regular file owned by root (or the running user) that neither group
    // nor others can write, and so must every folder on its way (UntrustedFolderOnPath).
    static ProgramEnd Run(const std::vector<std::string>& argv, const std::string& folder,
                          const std::vector<std::string>& environment,
                          std::chrono::milliseconds limit, const std::optional<std::string>& input,
                          const std::function<void(const std::string&)>& line);
};

}  // namespace krv
