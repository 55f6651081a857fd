// TDatosLic::PruneAfterRun: retention after a maintenance run, when the operator turned
// it on. The pass itself is RetentionPass.cpp's.
#include "base/ControlEscape.h"
#include "maintenance/pass/TDatosLic.h"
#include "maintenance/retention/Retention.h"
#include "maintenance/retention/RetentionPass.h"
#include "maintenance/retention/RetentionText.h"

namespace krv {

void TDatosLic::PruneAfterRun() {
    if (values_.StopRequested) {
        return;
    }
    const RetentionSettingsRead read = RetentionSettingsOf(settings_);
    if (!read.error.empty()) {
        // Never a guess at what the operator meant: nothing is removed in this run.
        // A setting the operator must mend: the disk would fill without a word.
        const std::string line = RetentionText::kBadSetting + EscapeControls(read.error);
        log_.AddActivity(line);
        CountFailure(line);
        if (log_.BeginPassRunLog(backupFolder_, RetentionText::kRunLogHeader)) {
            try {
                log_.WriteRunLog(line);
                log_.WriteRunLog(RetentionText::kRunLogFooter);
                log_.CloseRunLog();
            } catch (const std::exception&) {
            }
        }
        return;
    }
    if (read.settings.on()) {
        const PruneReport report = Prune(*this, log_, read.settings, false, nullptr);
        // A file that was to go and is still there (its removal failed, or the run log
        // could not be opened), a register that could not be read, or a refused state file
        // of the proofs (which keeps every backup: the disk fills unless the operator is
        // told): the logs have said why, and the run counts it once.
        if (report.registerUnreadable || report.removed < report.toRemove ||
            report.proofsUnreadable) {
            ++failures_;
        }
    }
}

}  // namespace krv
