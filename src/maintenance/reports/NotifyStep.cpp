#include "maintenance/reports/NotifyStep.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include "logs/LogEscape.h"
#include "maintenance/reports/NotifyText.h"

namespace krv {

bool NotifyStep::always() const {
    if (always_) {
        return *always_;
    }
    const char* value = std::getenv(kNotifyAlwaysVariable);
    if (value == nullptr) {
        return false;
    }
    std::string word(value);
    std::transform(word.begin(), word.end(), word.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return word == "1" || word == "yes" || word == "true" || word == "si" || word == "sí";
}

std::optional<ProgramEnd> NotifyStep::tell(bool failed, const std::string& summary,
                                           const std::string& installationFolder,
                                           const std::string& runLogFolder) {
    std::string setting;
    if (command_) {
        setting = *command_;
    } else if (const char* value = std::getenv(kNotifyCommandVariable)) {
        setting = value;
    }
    const ProgramCommand command = ParseProgramCommand(setting, kNotifyCommandVariable);
    if ((command.argv.empty() && command.error.empty()) || (!failed && !always())) {
        return std::nullopt;
    }

    const std::chrono::milliseconds limit =
        limit_ ? *limit_ : MinutesFromEnvironment(kNotifyTimeoutVariable, kNotifyDefaultMinutes);
    std::vector<std::string> runLogLines;
    ProgramEnd ended;
    if (!command.error.empty()) {
        ended.whyNotRun = command.error;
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
