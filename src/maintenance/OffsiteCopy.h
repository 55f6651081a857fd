// The off-site copy: a program of the operator's (restic, rclone, a script of theirs) run
// after each backup that succeeded, with the backup file's full path as its last
// argument, so that every backup also leaves the machine. KRV_OFFSITE_COMMAND names the
// program by its full path with its fixed arguments; unset or empty, nothing runs.
// It runs without a shell, in the backup folder, with a small fixed environment, and is
// waited for at most KRV_OFFSITE_TIMEOUT minutes; its end is its exit, not the end of what
// it left running. Not the place that logs or decides what a failure means: the passes
// do.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace krv {

inline constexpr const char* kOffsiteCommandVariable = "KRV_OFFSITE_COMMAND";
inline constexpr const char* kOffsiteTimeoutVariable = "KRV_OFFSITE_TIMEOUT";
inline constexpr int kOffsiteDefaultMinutes = 60;

// Why a setting cannot be used or the program was not run, as the logs show it.
namespace OffsiteText {
inline constexpr const char* kUnclosedQuote = "KRV_OFFSITE_COMMAND: comillas sin cerrar";
inline constexpr const char* kNotFullPath =
    "KRV_OFFSITE_COMMAND: el programa debe darse con su ruta completa (/...)";
inline constexpr const char* kControlCharacter = "KRV_OFFSITE_COMMAND: tiene caracteres de control";
inline constexpr const char* kShellQuoting =
    "KRV_OFFSITE_COMMAND: comilla simple o barra invertida; sin shell, solo las comillas "
    "dobles agrupan una palabra con blancos";
inline constexpr const char* kMissing = "no se encontró el programa";
}  // namespace OffsiteText

// The setting split into words: blanks (spaces and tabs) separate words; double quotes
// group a word with blanks ("" is an empty word) and join the text around them, as a
// shell does. Nothing else is special; what a shell would read otherwise (a single
// quote, a backslash) is refused rather than guessed. argv empty and error empty when
// the setting is empty or blank.
struct OffsiteCommand {
    std::vector<std::string> argv;
    std::string error;
};
OffsiteCommand ParseOffsiteCommand(std::string_view setting);

// KRV_OFFSITE_TIMEOUT: whole minutes from 1 to 1440; anything else gives the default.
std::chrono::milliseconds OffsiteTimeLimitFromEnvironment();

// How a run of the program ended.
struct OffsiteRun {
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

class OffsiteCopy {
public:
    // At most this many output lines are handed on, each cut at this many bytes.
    static constexpr int kLineLimit = 1000;
    static constexpr std::size_t kLineLength = 2000;
    // Once the program has exited, its output is read this long more at most; then what
    // it left in its process group (a script's `cmd &` holding the output) is killed and
    // its exit status counts.
    static constexpr std::chrono::seconds kOutputAfterExit{5};

    // The environment of the program: PATH (fixed), HOME (the installation folder),
    // LANG (the program's, else C) and the program's own LC_* settings, and
    // KRV_BACKUP_NAME (the backup file's name part, as "EMP1"). Nothing else: never the
    // SYSDBA login.
    static std::vector<std::string> Environment(const std::string& home,
                                                const std::string& backupName);

    // Runs argv with the backup file as its last argument, in the folder, with the
    // environment, at most `limit`. Its standard output and error, as one stream, go to
    // `line` one line at a time (without its line end) as they come. The program must be
    // an executable regular file owned by root (or the running user) that neither group
    // nor others can write, and so must every folder on its way (UntrustedFolderOnPath).
    static OffsiteRun Run(const std::vector<std::string>& argv, const std::string& backupFile,
                          const std::string& folder, const std::vector<std::string>& environment,
                          std::chrono::milliseconds limit,
                          const std::function<void(const std::string&)>& line);
};

}  // namespace krv
