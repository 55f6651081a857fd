// The operator told after a run: KRV_NOTIFY_COMMAND names a program of theirs (a script
// that mails the text, docs/OPERATOR.md) run after every run that counted a failure, or
// after every run when KRV_NOTIFY_ALWAYS is set, with the run's summary (RunSummary.h) on
// its standard input. It runs as every program of the operator's does (OperatorProgram.h),
// in the installation folder, waited for at most KRV_NOTIFY_TIMEOUT minutes. How it ends
// goes to both logs when it fails; the data module counts that as a failure of the run
// and keeps it for `--check` (NotifyState.h). A refused KRV_NOTIFY_ALWAYS or
// KRV_NOTIFY_TIMEOUT never silences it: the default stands in, and the summary's line
// after its subject names the refusal.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "logs/MaintenanceLog.h"
#include "maintenance/pass/OperatorProgram.h"
#include "settings/EnvironmentSettings.h"

namespace krv {

class NotifyStep {
public:
    // The program is KRV_NOTIFY_COMMAND of `settings`, which may run KRV_NOTIFY_TIMEOUT
    // minutes, after every run with KRV_NOTIFY_ALWAYS; when the command was refused, that
    // is the reason it is not run.
    NotifyStep(MaintenanceLog& log, const EnvironmentSettings& settings)
        : log_(log), settings_(settings) {}

    // After a run: runs the program with `summary` on its standard input when one is set
    // and the run `failed` (or always), from the installation folder, its home too; its
    // output lines and its end go to the run log in `runLogFolder` (when it can be
    // opened), a failure to both logs. A refused setting of its own goes to both logs
    // and after the summary's subject. How it ended; nothing when it was not due.
    std::optional<ProgramEnd> tell(bool failed, const std::string& summary,
                                   const std::string& installationFolder,
                                   const std::string& runLogFolder);
    // The refusal of KRV_NOTIFY_ALWAYS or KRV_NOTIFY_TIMEOUT; "" when neither was refused.
    std::string refusal() const;
    // How the program ended, as both logs say it.
    static std::string EndLine(const ProgramEnd& ended, std::chrono::milliseconds limit);

private:
    void writeRunLog(const std::vector<std::string>& lines, const std::string& runLogFolder);

    MaintenanceLog& log_;
    const EnvironmentSettings& settings_;
};

}  // namespace krv
