/*
 * Runs the operator's notification program after a run and logs how it ended. tell first applies
 * any refused notify setting, logging it and splicing it into the summary, then decides whether
 * the program is due, runs it with the summary on standard input and collects its output lines and
 * EndLine's text. writeRunLog appends the collected lines to the run log at the end, whether or
 * not the program ran.
 */
#include "maintenance/reports/NotifyStep.h"

#include <filesystem>
#include <vector>

#include "base/ControlEscape.h"
#include "maintenance/reports/NotifyText.h"
#include "maintenance/reports/RunSummary.h"

namespace krv {

std::string NotifyStep::refusal() const {
    return settings_.refusalOf({Setting::kNotifyAlways, Setting::kNotifyTimeout});
}

std::string NotifyStep::EndLine(const ProgramEnd& ended, std::chrono::milliseconds limit) {
    switch (ended.end) {
        case ProgramEnd::End::Succeeded:
            return NotifyText::kNotifyDone;
        case ProgramEnd::End::Failed:
            // A nonzero signal takes precedence over the exit code.
            return ended.signal != 0 ? NotifyText::kNotifySignal + std::to_string(ended.signal)
                                     : NotifyText::kNotifyFailed + std::to_string(ended.exitCode);
        case ProgramEnd::End::Overran:
            return NotifyText::kNotifyOverran +
                   std::to_string(std::chrono::duration_cast<std::chrono::seconds>(limit).count()) +
                   " segundos, se detuvo";
        case ProgramEnd::End::NotRun:
            break;
    }
    // NotRun breaks out of the switch to reach this line, so whyNotRun is only read here.
    return NotifyText::kNotifyNotRun + EscapeControls(ended.whyNotRun);
}

std::optional<ProgramEnd> NotifyStep::tell(bool failed, const std::string& summary,
                                           const std::string& installationFolder,
                                           const std::string& runLogFolder) {
    const ProgramCommand& command = settings_.notifyCommand;
    // A refused value left its default in the settings (after failures only; 5 minutes):
    // the word about a failure is never silenced by a setting that cannot be read.
    const std::string refused = refusal();
    std::vector<std::string> runLogLines;
    std::string told = summary;
    if (!refused.empty()) {
        const std::string line = NotifyText::kNotifyDefaults + EscapeControls(refused);
        log_.AddActivity(line);
        runLogLines.push_back(line);
        // The subject stays the first line; the refusal is the next.
        const std::size_t subjectEnd = told.find('\n');
        told.insert(
            subjectEnd == std::string::npos ? told.size() : subjectEnd + 1,
            (subjectEnd == std::string::npos ? "\n" : "") + RunSummary::FirstLine(line) + "\n");
    }
    // Even when no program is due, the refusal line collected above still reaches the run log.
    if (!command.set() || (!failed && !settings_.notifyAlways)) {
        writeRunLog(runLogLines, runLogFolder);
        return std::nullopt;
    }

    const std::chrono::milliseconds limit = settings_.notifyTimeout;
    ProgramEnd ended;
    // A command that was refused is not run; its error becomes whyNotRun, so EndLine reports it as
    // not run.
    if (!command.error.empty()) {
        ended.whyNotRun = command.error;
    } else {
        // The absolute folder is both the working folder and the program's home.
        const std::string home = std::filesystem::absolute(installationFolder).string();
        ended = OperatorProgram::Run(
            command.argv, home, OperatorProgram::Environment(home, {}), limit, told,
            [&runLogLines](const std::string& line) {
                runLogLines.push_back(NotifyText::kNotifyOutput + EscapeControls(line));
            });
    }

    const std::string end = EndLine(ended, limit);
    runLogLines.push_back(end);
    // A success goes only to the run log.
    if (ended.end != ProgramEnd::End::Succeeded) {
        log_.AddActivity(end);
    }

    writeRunLog(runLogLines, runLogFolder);
    return ended;
}

void NotifyStep::writeRunLog(const std::vector<std::string>& lines,
                             const std::string& runLogFolder) {
    if (lines.empty()) {
        return;
    }
    // The passes have closed the run log; the notification's lines follow theirs.
    try {
        // Remembering whether the log was open lets this close only a log it opened itself.
        const bool open = log_.IsRunLogOpen();
        if (!open) {
            log_.OpenRunLog(runLogFolder);
        }
        for (const std::string& line : lines) {
            log_.WriteRunLog(line);
        }
        if (!open) {
            log_.CloseRunLog();
        }
    } catch (const std::exception&) {
        // The activity has the failure; a run log that cannot be written was reported.
    }
}

}  // namespace krv
