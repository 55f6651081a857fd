// The installation's batch file "gfixonline.Bat", run on a restored database: a program
// in the installation folder, started without a shell with the restored file as its one
// argument; a script without a "#!" line runs through /bin/sh, as a shell runs it (on
// Windows, a .Bat runs through the command interpreter, as the original ran it). Not
// the place that decides what the cycle does when it cannot run: Start says why.
#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "platform/ChildProcess.h"

namespace krv {

inline constexpr const char* kBatchFileName = "gfixonline.Bat";

// Why a batch file that is there was not started, as the logs show it.
namespace BatchFileText {
inline constexpr const char* kDirectory = "es una carpeta, no un archivo";
inline constexpr const char* kNotRegularFile = "no es un archivo regular";
inline constexpr const char* kBrokenLink = "es un enlace a un archivo que no existe";
inline constexpr const char* kNotExecutable = "no tiene permiso de ejecución";
// Followed by the file's path.
inline constexpr const char* kForeignOwner =
    "no pertenece a root ni al usuario del programa; corrija con: chown root ";
inline constexpr const char* kWritableByOthers =
    "lo pueden escribir el grupo u otros; corrija con: chmod go-w ";
inline constexpr const char* kInterpreterMissing = "no se encontró el intérprete de su línea #!";
// Followed by the system's text for the error.
inline constexpr const char* kCannotInspect = "no se pudo examinar: ";
inline constexpr const char* kCannotStart = "no se pudo iniciar: ";
// Followed by the interpreter's name (/bin/sh, cmd.exe), ": " and the system's text.
inline constexpr const char* kCannotStartThe = "no se pudo iniciar ";
}  // namespace BatchFileText

struct BatchFileStart;

// Why the file at `program` cannot be run by root, or "" when it looks runnable (a
// regular, executable file owned by root or the running user that neither group nor
// others can write); `missing` set when there is nothing of that name. The off-site copy
// holds its program to the same rule.
std::string WhyNotRunnable(const std::string& program, bool& missing);

class BatchFile {
public:
    // Starts "./gfixonline.Bat <restoreFile>" in the folder (when the system cannot run
    // it as a program, "/bin/sh ./gfixonline.Bat <restoreFile>"); the batch file's output
    // goes nowhere.
    static BatchFileStart Start(const std::string& folder, const std::string& restoreFile);

    BatchFile(BatchFile&& other) noexcept;
    BatchFile& operator=(BatchFile&&) = delete;
    // A batch file still running when its owner goes is killed.
    ~BatchFile();

    // Waits until it has ended, at most `limit`. Its exit code (-1 when a signal ended
    // it), or nothing when it was still running at the limit (it is then killed).
    std::optional<int> WaitAtMost(std::chrono::milliseconds limit);

private:
    explicit BatchFile(ProcessId pid) : pid_(pid) {}
    void kill() noexcept;

    ProcessId pid_ = -1;
};

// What became of a start: the running batch file, or no file of that name, or a file
// that could not be run and why (a text of BatchFileText).
struct BatchFileStart {
    std::optional<BatchFile> batch;
    bool missing = false;
    std::string whyNotRun;
};

}  // namespace krv
