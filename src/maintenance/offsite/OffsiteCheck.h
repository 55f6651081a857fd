// The off-site copies in `krvbackup --check`: from the state file of the copies
// (OffsiteState.h), a WARNING for each company with backups on whose last off-site copy
// failed, or whose last copy that succeeded is older than its last backup in the
// register (the hook was removed, or the program was cut short while it ran). A company
// that has never had a copy run says nothing, nor does an installation without the file.
#pragma once

#include <string>

#include "maintenance/reports/RegisterCheck.h"

namespace krv {

// The off-site facts of each company, from the copies' state file, into `facts`
// (CompanyBackupState's off-site members, offsiteStateProblem).
void ReadOffsiteFacts(CheckFacts& facts, const std::string& statePath);

// Adds the off-site lines to a report of the register: a summary part and one line per
// company that has a record. A report that is OK becomes a WARNING; a CRITICAL one is
// left alone.
void AddOffsiteCheck(RegisterCheckResult& result, const CheckFacts& facts);

// How a copy ended, as the state file keeps it (the log's words), in the command line's:
// "exit status 3", "signal 9", "did not end within 600 seconds", "not run: ...".
std::string OffsiteDetailInEnglish(const std::string& detail);

}  // namespace krv
