// The check of a restored database before it is swapped in: online (the restore, or the
// batch file after it, brought it online), open through the server, the same tables with
// the same rows as the frozen original, and the original itself unchanged since it was
// frozen (its header's next-transaction number). It reads; it changes nothing.
#pragma once

#include <cstdint>
#include <string>

#include "maintenance/rebuild/CompanyDatabase.h"

namespace krv {

// Raises KrvError with the first thing that is wrong (a CycleText text, or the server's
// message when a database cannot be read).
void CheckRestoredFile(CompanyDatabase& database, const std::string& restoreFile,
                       const std::string& databasePath, const TableRows& originalRows,
                       std::uint64_t frozenAt);

}  // namespace krv
