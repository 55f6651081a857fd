#include "maintenance/reports/NotifyStep.h"

#include <filesystem>
#include <vector>

#include "base/ControlEscape.h"
#include "maintenance/reports/NotifyText.h"

namespace krv {

std::optional<ProgramEnd> NotifyStep::tell(bool failed, const std::string& summary,
                                           const std::string& installationFolder,
                                           const std::string& runLogFolder) {
    const ProgramCommand& command = settings_.notifyCommand;
    if (!command.set() || (!failed && !settings_.notifyAlways)) {
        return std::nullopt;
    }

    const std::chrono::milliseconds limit = settings_.notifyTimeout;
    const std::string refused =
        settings_.refusalOf({Setting::kNotifyAlways, Setting::kNotifyTimeout});
    std::vector<std::string> runLogLines;
    ProgramEnd ended;
    if (!command.error.empty()) {
        ended.whyNotRun = command.error;
    } else if (!refused.empty()) {
        ended.whyNotRun = refused;
    } else {
        const std::string home = std::filesystem::absolute(installationFolder).string();
        ended = OperatorProgram::Run(
            command.argv, home, OperatorProgram::Environment(home, {}), limit, summary,
            [&runLogLines](const std::string& line) {
                runLogLines.push_back(NotifyText::kNotifyOutput + EscapeControls(line));
            });
    }

    std::string end;
    switch (ended.end) {
        case ProgramEnd::End::Succeeded:
            end = NotifyText::kNotifyDone;
            break;
        case ProgramEnd::End::Failed:
            end = ended.signal != 0 ? NotifyText::kNotifySignal + std::to_string(ended.signal)
                                    : NotifyText::kNotifyFailed + std::to_string(ended.exitCode);
            break;
        case ProgramEnd::End::Overran:
            end = NotifyText::kNotifyOverran +
                  std::to_string(std::chrono::duration_cast<std::chrono::seconds>(limit).count()) +
                  " segundos, se detuvo";
            break;
        case ProgramEnd::End::NotRun:
            end = NotifyText::kNotifyNotRun + EscapeControls(ended.whyNotRun);
            break;
    }
    runLogLines.push_back(end);
    if (ended.end != ProgramEnd::End::Succeeded) {
        log_.AddActivity(end);
    }

    // The passes have closed the run log; the notification's lines follow theirs.
    try {
        const bool open = log_.IsRunLogOpen();
        if (!open) {
            log_.OpenRunLog(runLogFolder);
        }
        for (const std::string& line : runLogLines) {
            log_.WriteRunLog(line);
        }
        if (!open) {
            log_.CloseRunLog();
        }
    } catch (const std::exception&) {
        // The activity has the failure; a run log that cannot be written was reported.
    }
    return ended;
}

}  // namespace krv
