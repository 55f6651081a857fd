// The off-site part of the monitoring check: see OffsiteCheck.h.
#include "maintenance/offsite/OffsiteCheck.h"

#include <algorithm>

#include "maintenance/offsite/OffsiteState.h"
#include "maintenance/offsite/OffsiteStepText.h"

namespace krv {

namespace {

bool startsWith(const std::string& text, std::string_view start) {
    return text.compare(0, start.size(), start) == 0;
}

}  // namespace

std::string OffsiteDetailInEnglish(const std::string& detail) {
    using namespace OffsiteStepText;
    // Each known prefix of the log's wording is stripped and the rest is kept after the English
    // words; a detail that matches none of the prefixes is returned as it stands.
    if (startsWith(detail, kDetailExit)) {
        return "exit status " + detail.substr(std::string_view(kDetailExit).size());
    }
    if (startsWith(detail, kDetailSignal)) {
        return "signal " + detail.substr(std::string_view(kDetailSignal).size());
    }
    // A detail counts as an overrun only when it has both the overrun prefix and the seconds
    // suffix. For example, the prefix, then "600", then kSeconds gives "did not end within 600
    // seconds", with only the middle part kept.
    const std::string_view seconds = kSeconds;
    if (startsWith(detail, kDetailOverran) && detail.size() > seconds.size() &&
        detail.compare(detail.size() - seconds.size(), seconds.size(), seconds) == 0) {
        const std::size_t from = std::string_view(kDetailOverran).size();
        return "did not end within " + detail.substr(from, detail.size() - seconds.size() - from) +
               " seconds";
    }
    if (startsWith(detail, kDetailNotRun)) {
        return "not run: " + detail.substr(std::string_view(kDetailNotRun).size());
    }
    return detail;
}

void ReadOffsiteFacts(CheckFacts& facts, const std::string& statePath) {
    std::string refusal;
    // A non-empty refusal means the file was read and refused. No company then gets off-site
    // facts, and the reason is kept so that AddOffsiteCheck reports it instead of per-company
    // lines.
    const std::vector<OffsiteRecord> records = OffsiteState(statePath).Read(&refusal);
    if (!refusal.empty()) {
        facts.offsiteStateProblem = refusal;
        return;
    }
    // Companies are matched by empresaId in its escaped form, as Record stores it, and the first
    // matching record wins. A company without a record is left untouched.
    for (CompanyBackupState& c : facts.companies) {
        const auto record =
            std::find_if(records.begin(), records.end(),
                         [&c](const OffsiteRecord& r) { return r.empresaId == c.empresaId; });
        if (record == records.end()) {
            continue;
        }
        c.offsiteRecorded = true;
        c.offsiteSucceeded = record->succeeded;
        c.offsiteMoment = record->moment;
        c.offsiteDetail = record->detail;
        c.offsiteLastOkMoment = record->lastOkMoment;
    }
}

void AddOffsiteCheck(RegisterCheckResult& result, const CheckFacts& facts) {
    // Status 2 means the register could not be read, so there are no company facts to add.
    if (result.status == 2) {
        return;
    }
    if (!facts.offsiteStateProblem.empty()) {
        AddCheckWarning(result, "off-site copy state not read: " + facts.offsiteStateProblem);
        return;
    }

    std::string failed;
    std::string older;
    std::string details;
    for (const CompanyBackupState& c : facts.companies) {
        if (!c.offsiteRecorded) {
            continue;
        }
        const std::string name = c.codigo + " " + c.nombre;
        // Both moments share one fixed-width text form, so string order is time order, and an
        // empty moment ("never") sorts first. Taking the maximum lets a later rebuild count as the
        // last backup.
        const std::string lastBackup = std::max(c.lastBackup, c.lastRebuild);
        if (!c.offsiteSucceeded) {
            failed += (failed.empty() ? "" : ", ") + name;
            details += name + ": last off-site copy failed (backup of " + c.offsiteMoment + ": " +
                       OffsiteDetailInEnglish(c.offsiteDetail) + ")\n";
        } else if (c.offsiteLastOkMoment < lastBackup) {
            older += (older.empty() ? "" : ", ") + name;
            details += name + ": last off-site copy " + c.offsiteLastOkMoment +
                       " older than the last backup " + lastBackup + "\n";
        } else {
            details += name + ": last off-site copy " + c.offsiteLastOkMoment + ", ok\n";
        }
    }
    // The summary warnings are added before the per-company details, which are appended as a block
    // after them.
    if (!failed.empty()) {
        AddCheckWarning(result, "last off-site copy failed: " + failed);
    }
    if (!older.empty()) {
        AddCheckWarning(result, "last off-site copy older than the last backup: " + older);
    }
    result.report += details;
}

}  // namespace krv
