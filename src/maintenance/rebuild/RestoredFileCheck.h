// The check of a restored database before it is swapped in: online (the restore, or the
// batch file after it, brought it online), open through the server, every table with the
// records the backup wrote of it restored (the server's own counts, from the verbose
// output of the backup and of the restore), and the original itself unchanged since it
// was frozen (its header's next-transaction number). It reads; it changes nothing.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "maintenance/rebuild/CompanyDatabase.h"
#include "maintenance/verify/VerifyCounts.h"

namespace krv {

// The first difference between the records the backup wrote of each table and those the
// restore restored ("ASIENTOS: 200 / 199"), the views taken out of both (the output names
// them among the tables, but they hold no records); empty when they agree. A table that
// the output names without a count has 0 on its side.
std::string RestoredCountsDiffer(TableCounts written, TableCounts restored,
                                 const std::vector<std::string>& views);

// Raises KrvError with the first thing that is wrong (a CycleText text, or the server's
// message when a database cannot be read).
void CheckRestoredFile(CompanyDatabase& database, const std::string& restoreFile,
                       const std::string& databasePath, const TableCounts& written,
                       const TableCounts& restored, std::uint64_t frozenAt);

}  // namespace krv
