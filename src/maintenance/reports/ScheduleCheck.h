// The scheduled rebuilds missed in `krvbackup --check`: from the schedule's state file
// (ScheduleState.h), a WARNING naming each company whose scheduled rebuild was missed
// (its time passed while the program was not running) and the time it was scheduled for,
// until that company is rebuilt again. A state file that cannot be believed is a WARNING
// too: the schedule's windows are then the last 30 minutes alone.
#pragma once

#include <string>

#include "maintenance/reports/RegisterCheck.h"

namespace krv {

// The missed rebuilds, from the schedule's state file, into `facts`.
void ReadScheduleFacts(CheckFacts& facts, const std::string& statePath);

// Adds the missed rebuilds to a report of the register: a summary part and a line for
// each. A report that is OK becomes a WARNING; a CRITICAL one keeps its summary.
void AddScheduleCheck(RegisterCheckResult& result, const CheckFacts& facts);

}  // namespace krv
