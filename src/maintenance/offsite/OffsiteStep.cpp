/*
 * Runs the operator's off-site copy program on a backup that was just made, then records how it
 * ended. `copy` returns early when no command is set, stamps the moment, logs the start, and then
 * either takes a reason not to run (the command's own error or a refused timeout) or calls `run`.
 * `run` hands the file to OffsiteCopy::Run and sends each output line to both progress and the run
 * log. `endLine` turns the OffsiteRun into one line for both logs and a shorter detail for the
 * state file, which `copy` then writes through OffsiteState::Record.
 */
#include "maintenance/offsite/OffsiteStep.h"

#include <filesystem>
#include <string>

#include "base/ControlEscape.h"
#include "maintenance/offsite/OffsiteState.h"
#include "maintenance/offsite/OffsiteStepText.h"
#include "maintenance/pass/BackupNames.h"
#include "maintenance/pass/StateFileRecords.h"
#include "settings/TGlobal.h"

namespace krv {

std::string OffsiteStatePathIn(const std::string& installationFolder) {
    return StateFilePathIn(installationFolder, kOffsiteStateName);
}

void OffsiteStep::bothLogs(const std::string& line) {
    log_.WriteRunLog(line);
    log_.AddActivity(line);
}

bool OffsiteStep::copy(const BackupMade& backup, const std::string& installationFolder,
                       const std::string& backupFolder,
                       const std::function<void(const std::string&)>& showLine) {
    const ProgramCommand& command = settings_.offsiteCommand;
    if (!command.set()) {
        return true;  // no off-site copy set up
    }

    // The backup's moment as the register stamps it: today's date, the backup's time.
    const LocalDateTime today = clock_.local();
    // The date comes from the clock at the moment of the copy, and the time from the first two and
    // next two characters of backupTime. For example, today 2024-05-03 and backupTime "1430" give
    // "2024-05-03 14:30".
    const std::string moment =
        TGlobal::ZeroPad(today.year, 4) + "-" + TGlobal::ZeroPad(today.month, 2) + "-" +
        TGlobal::ZeroPad(today.day, 2) + " " + backup.backupTime.substr(0, 2) + ":" +
        backup.backupTime.substr(2, 2);
    // The run log gets the escaped backup path, while the activity log gets only the company.
    log_.WriteRunLog(OffsiteStepText::kOffsiteStarts + EscapeControls(backup.backupFile));
    log_.AddActivity(OffsiteStepText::kOffsiteStarts + backup.company);

    const std::chrono::milliseconds limit = settings_.offsiteTimeout;
    const std::string refused = settings_.refusalOf({Setting::kOffsiteTimeout});
    OffsiteRun ended;
    // The command's own error is checked before the refused timeout, so when both are set only the
    // command's error is reported.
    if (!command.error.empty()) {
        ended.whyNotRun = command.error;
    } else if (!refused.empty()) {
        ended.whyNotRun = refused;
    } else {
        ended = run(command, backup, installationFolder, backupFolder, limit, showLine);
    }

    std::string detail;
    const bool succeeded = ended.end == OffsiteRun::End::Succeeded;
    // `endLine` fills `detail` through its reference, so it must run before the Record call reads
    // `detail`.
    bothLogs(endLine(ended, limit, backup.company, detail));
    try {
        // lastOkMoment goes in empty; Record keeps the company's earlier success when this copy
        // failed.
        OffsiteState(OffsiteStatePathIn(installationFolder))
            .Record({backup.empresaId, succeeded, moment, "", backup.backupFile, detail});
    } catch (const std::exception& e) {
        bothLogs(OffsiteStepText::kOffsiteStateFailed + std::string(e.what()));
        // A copy whose end cannot be recorded counts as failed, even when the program exited 0.
        return false;
    }
    return succeeded;
}

OffsiteRun OffsiteStep::run(const ProgramCommand& command, const BackupMade& backup,
                            const std::string& installationFolder, const std::string& backupFolder,
                            std::chrono::milliseconds limit,
                            const std::function<void(const std::string&)>& showLine) {
    // The empty line is sent first, before any output.
    showLine({});
    // The home is made absolute because the program is run from the backup folder, where a
    // relative installation folder would point elsewhere.
    const std::string home = std::filesystem::absolute(installationFolder).string();
    // The name part follows links through CompanyFilesOf, the same way the backup file's own name
    // is formed.
    const std::string name = BackupNames::CompanyFilesOf(backup.databasePath).namePart;
    OffsiteRun ended = OffsiteCopy::Run(
        command.argv, backup.backupFile, backupFolder, OffsiteCopy::Environment(home, name), limit,
        [this, &showLine](const std::string& line) {
            // The line is escaped once, so progress and the run log show the same text.
            const std::string shown = EscapeControls(line);
            showLine(shown);
            try {
                log_.WriteRunLog(OffsiteStepText::kOffsiteOutput + shown);
            } catch (const std::exception&) {
                // The line after the run says so, or fails the same way.
            }
        });
    // These notes are written after the run has finished, not while it is going on.
    if (ended.droppedLines > 0) {
        log_.WriteRunLog(OffsiteStepText::kOffsiteLinesDropped +
                         std::to_string(ended.droppedLines));
    }
    if (ended.outputHeldAfterExit) {
        log_.WriteRunLog(OffsiteStepText::kOffsiteLeftRunning);
    }
    return ended;
}

std::string OffsiteStep::endLine(const OffsiteRun& run, std::chrono::milliseconds limit,
                                 const std::string& company, std::string& detail) {
    switch (run.end) {
        case OffsiteRun::End::Succeeded:
            detail = std::string(OffsiteStepText::kDetailExit) + "0";
            return OffsiteStepText::kOffsiteDone + std::string("0: ") + company;
        case OffsiteRun::End::Failed:
            // A nonzero signal takes precedence over the exit code.
            if (run.signal != 0) {
                detail = OffsiteStepText::kDetailSignal + std::to_string(run.signal);
                return OffsiteStepText::kOffsiteSignal + std::to_string(run.signal) + ": " +
                       company;
            }
            detail = OffsiteStepText::kDetailExit + std::to_string(run.exitCode);
            return OffsiteStepText::kOffsiteFailed + std::to_string(run.exitCode) + ": " + company;
        case OffsiteRun::End::Overran: {
            // The limit is truncated to whole seconds. For example, 90500 ms gives "90", and the
            // detail reads "no terminó en 90 segundos".
            const std::string seconds =
                std::to_string(std::chrono::duration_cast<std::chrono::seconds>(limit).count());
            detail = OffsiteStepText::kDetailOverran + seconds + OffsiteStepText::kSeconds;
            return OffsiteStepText::kOffsiteOverran + seconds + OffsiteStepText::kSecondsStopped +
                   company;
        }
        // NotRun breaks out to the shared tail below the switch.
        case OffsiteRun::End::NotRun:
            break;
    }
    detail = OffsiteStepText::kDetailNotRun + run.whyNotRun;
    // The reason is escaped for the log line but kept unescaped in the detail.
    return OffsiteStepText::kOffsiteNotRun + EscapeControls(run.whyNotRun) + ": " + company;
}

}  // namespace krv
