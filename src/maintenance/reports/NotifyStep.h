// The operator told after a run: KRV_NOTIFY_COMMAND names a program of theirs (a script
// that mails the text, see the README) run after every run that counted a failure, or
// after every run when KRV_NOTIFY_ALWAYS is set, with the run's summary (RunSummary.h) on
// its standard input. It runs as every program of the operator's does (OperatorProgram.h),
// in the installation folder, waited for at most KRV_NOTIFY_TIMEOUT minutes. How it ends
// goes to both logs when it fails; it never counts as a failure of the run.
#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "logs/MaintenanceLog.h"
#include "maintenance/pass/OperatorProgram.h"

namespace krv {

inline constexpr const char* kNotifyCommandVariable = "KRV_NOTIFY_COMMAND";
inline constexpr const char* kNotifyTimeoutVariable = "KRV_NOTIFY_TIMEOUT";
inline constexpr const char* kNotifyAlwaysVariable = "KRV_NOTIFY_ALWAYS";
inline constexpr int kNotifyDefaultMinutes = 5;

class NotifyStep {
public:
    explicit NotifyStep(MaintenanceLog& log) : log_(log) {}

    // The program: this setting when set, else KRV_NOTIFY_COMMAND; how long it may run:
    // this when set, else KRV_NOTIFY_TIMEOUT (minutes, 1 to 1440), else 5 minutes; after
    // every run: this when set, else KRV_NOTIFY_ALWAYS ("1", "yes", "true", "si", any case).
    void setCommand(std::string setting) { command_ = std::move(setting); }
    void setTimeLimit(std::chrono::milliseconds limit) { limit_ = limit; }
    void setAlways(bool always) { always_ = always; }

    // After a run: runs the program with `summary` on its standard input when one is set
    // and the run `failed` (or always), from the installation folder, its home too; its
    // output lines and its end go to the run log in `runLogFolder` (when it can be
    // opened), a failure to both logs. How it ended; nothing when it was not due.
    std::optional<ProgramEnd> tell(bool failed, const std::string& summary,
                                   const std::string& installationFolder,
                                   const std::string& runLogFolder);

private:
    bool always() const;

    MaintenanceLog& log_;
    std::optional<std::string> command_;
    std::optional<std::chrono::milliseconds> limit_;
    std::optional<bool> always_;
};

}  // namespace krv
