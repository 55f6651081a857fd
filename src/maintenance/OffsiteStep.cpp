// The off-site copy as a step of both passes: after a backup that succeeded, the
// operator's program gets the backup file (OffsiteCopy.h); its output goes to the run
// log, its end to both logs, its result to the state file that `--check` reads. It
// never removes or stamps anything, and a failure is only counted.
#include <cstdlib>
#include <filesystem>
#include <string>

#include "logs/LogEscape.h"
#include "maintenance/BackupNames.h"
#include "maintenance/OffsiteCopy.h"
#include "maintenance/OffsiteState.h"
#include "maintenance/OffsiteStepText.h"
#include "maintenance/TDatosLic.h"

namespace krv {

// The same absolute, normalized path is read by the register check, so both must form it this way.
std::string TDatosLic::OffsiteStatePath() const {
    return (std::filesystem::absolute(global_.WorkDir()) / kOffsiteStateName)
        .lexically_normal()
        .string();
}

// offsiteCommand_ takes precedence over the environment variable. A setting that parses to no argv
// and no error means no copy is set up, and nothing is logged or recorded.
void TDatosLic::CopyOffsite(const std::string& company, const std::string& empresaId,
                            const std::string& databasePath, const std::string& backupFile,
                            const std::string& backupTime) {
    std::string setting;
    if (offsiteCommand_) {
        setting = *offsiteCommand_;
    } else if (const char* value = std::getenv(kOffsiteCommandVariable)) {
        setting = value;
    }
    const OffsiteCommand command = ParseOffsiteCommand(setting);
    // A parse error does not return here: it is logged, counted and recorded as a copy that did
    // not run.
    if (command.argv.empty() && command.error.empty()) {
        return;  // no off-site copy set up
    }

    // The backup's moment as the register stamps it: today's date, the backup's time.
    const LocalDateTime today = clock_.local();
    // backupTime is read as HHmm, so "0905" gives " 09:05" after the zero-padded year-month-day.
    const std::string moment = TGlobal::ZeroPad(today.year, 4) + "-" +
                               TGlobal::ZeroPad(today.month, 2) + "-" +
                               TGlobal::ZeroPad(today.day, 2) + " " + backupTime.substr(0, 2) +
                               ":" + backupTime.substr(2, 2);
    log_.WriteRunLog(OffsiteStepText::kOffsiteStarts + EscapeControls(backupFile));
    log_.AddActivity(OffsiteStepText::kOffsiteStarts + company);

    OffsiteRun run;
    // The limit is worked out even when nothing runs, since the Overran text below prints it.
    const std::chrono::milliseconds limit =
        offsiteLimit_ ? *offsiteLimit_ : OffsiteTimeLimitFromEnvironment();
    if (!command.error.empty()) {
        // The program is not started; whyNotRun carries the parse error into the NotRun text
        // below.
        run.whyNotRun = command.error;
    } else {
        Progress(company, ProgressText::kOffsite);
        const std::string home = std::filesystem::absolute(global_.WorkDir()).string();
        run = OffsiteCopy::Run(command.argv, backupFile, backupFolder_,
                               OffsiteCopy::Environment(home, BackupNames::NamePart(databasePath)),
                               limit, [this, &company](const std::string& line) {
                                   // Each output line is escaped before it is shown or logged. A
                                   // run-log write that fails is swallowed so the copy goes on.
                                   const std::string shown = EscapeControls(line);
                                   Progress(company, ProgressText::kOffsite, shown);
                                   try {
                                       log_.WriteRunLog(OffsiteStepText::kOffsiteOutput + shown);
                                   } catch (const std::exception&) {
                                       // The line after the run says so, or fails the same way.
                                   }
                               });
        // Lines the copy did not pass on are only reported as a count.
        if (run.droppedLines > 0) {
            log_.WriteRunLog(OffsiteStepText::kOffsiteLinesDropped +
                             std::to_string(run.droppedLines));
        }
    }

    std::string detail;
    std::string line;
    // detail goes to the state file and line to both logs. For a failed run, a non-zero signal is
    // reported in place of the exit code.
    switch (run.end) {
        case OffsiteRun::End::Succeeded:
            detail = "estado de salida 0";
            line = OffsiteStepText::kOffsiteDone + std::string("0: ") + company;
            break;
        case OffsiteRun::End::Failed:
            if (run.signal != 0) {
                detail = "señal " + std::to_string(run.signal);
                line =
                    OffsiteStepText::kOffsiteSignal + std::to_string(run.signal) + ": " + company;
            } else {
                detail = "estado de salida " + std::to_string(run.exitCode);
                line =
                    OffsiteStepText::kOffsiteFailed + std::to_string(run.exitCode) + ": " + company;
            }
            break;
        case OffsiteRun::End::Overran: {
            // Whole seconds, truncated: a limit of 90500 ms prints as "90".
            const std::string seconds =
                std::to_string(std::chrono::duration_cast<std::chrono::seconds>(limit).count());
            detail = "no terminó en " + seconds + " segundos";
            line = OffsiteStepText::kOffsiteOverran + seconds + " segundos, se detuvo: " + company;
            break;
        }
        case OffsiteRun::End::NotRun:
            // whyNotRun goes unescaped into detail, and Record escapes it. The log line escapes it
            // here.
            detail = "no se ejecutó, " + run.whyNotRun;
            line = OffsiteStepText::kOffsiteNotRun + EscapeControls(run.whyNotRun) + ": " + company;
            break;
    }
    const bool succeeded = run.end == OffsiteRun::End::Succeeded;
    if (!succeeded) {
        // Any end but Succeeded counts one failure.
        ++failures_;
    }
    log_.WriteRunLog(line);
    log_.AddActivity(line);

    try {
        // lastOkMoment is passed empty; Record fills it from moment on success or keeps the stored
        // one on failure.
        OffsiteState(OffsiteStatePath())
            .Record({empresaId, succeeded, moment, "", backupFile, detail});
    } catch (const std::exception& e) {
        const std::string failed = OffsiteStepText::kOffsiteStateFailed + std::string(e.what());
        log_.WriteRunLog(failed);
        log_.AddActivity(failed);
        // A state write that fails after a failed copy is not counted again, so each company adds
        // at most one failure.
        if (succeeded) {
            ++failures_;
        }
    }
}

}  // namespace krv
