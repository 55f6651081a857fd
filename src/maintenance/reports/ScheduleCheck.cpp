// The missed rebuilds in the check: see ScheduleCheck.h.
#include "maintenance/reports/ScheduleCheck.h"

#include "maintenance/pass/ScheduleState.h"

namespace krv {

// Read's refusal text goes straight into scheduleStateProblem, and each missed rebuild keeps its
// company with its scheduled time turned into minute text.
void ReadScheduleFacts(CheckFacts& facts, const std::string& statePath) {
    std::string refusal;
    const ScheduleRecords records = ScheduleState(statePath).Read(&refusal);
    facts.scheduleStateProblem = refusal;
    for (const MissedRebuild& m : records.missed) {
        facts.missedRebuilds.push_back({m.company, Schedule::MinuteText(m.scheduled)});
    }
}

void AddScheduleCheck(RegisterCheckResult& result, const CheckFacts& facts) {
    std::string details;
    if (!facts.scheduleStateProblem.empty()) {
        const std::string part = "schedule state not read: " + facts.scheduleStateProblem;
        // A CRITICAL report keeps its summary untouched, but the detail line is still written
        // below.
        if (result.status != 2) {
            AddCheckWarning(result, part);
        }
        details += part + "\n";
    }
    std::string missed;
    for (const CheckFacts::MissedRebuildFact& m : facts.missedRebuilds) {
        // Joins the missed rebuilds with ", " into one summary part, each as "{company} (scheduled
        // {time})", and writes a detail line for each.
        missed += (missed.empty() ? "" : ", ") + m.company + " (scheduled " + m.scheduled + ")";
        details +=
            m.company + ": scheduled rebuild of " + m.scheduled + " missed, not rebuilt since\n";
    }
    if (!missed.empty() && result.status != 2) {
        AddCheckWarning(result, "scheduled rebuild missed: " + missed);
    }
    // The details go after whatever the report already holds.
    result.report += details;
}

}  // namespace krv
