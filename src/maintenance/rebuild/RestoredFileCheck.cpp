/*
 * Checks a restored file in a fixed order, and the first failure raises KrvError and skips the
 * rest. First, the restore's header must not be shut down. Next, the table counts must match once
 * the views are removed; the view list comes from opening the restore through the server. Last,
 * the original's next-transaction number must still equal frozenAt.
 */
#include "maintenance/rebuild/RestoredFileCheck.h"

#include "base/ControlEscape.h"
#include "base/KrvError.h"
#include "maintenance/rebuild/CycleText.h"

namespace krv {

std::string RestoredCountsDiffer(TableCounts written, TableCounts restored,
                                 const std::vector<std::string>& views) {
    // The counts arrive by value, so erasing the views here leaves the caller's maps untouched.
    for (const std::string& view : views) {
        written.erase(view);
        restored.erase(view);
    }
    return CompanyDatabase::FirstDifference(written, restored);
}

void CheckRestoredFile(CompanyDatabase& database, const std::string& restoreFile,
                       const std::string& databasePath, const TableCounts& written,
                       const TableCounts& restored, std::uint64_t frozenAt) {
    const DatabaseHeader header = database.Header(restoreFile);
    if (header.shutDown) {
        throw KrvError(CycleText::kRestoredOffline + header.attributes);
    }
    // Opened through the server: the views it names, and proof that it opens.
    const std::string difference =
        RestoredCountsDiffer(written, restored, database.Views(restoreFile));
    if (!difference.empty()) {
        throw KrvError(CycleText::kRestoredRowsDiffer + difference);
    }
    if (database.Header(databasePath).nextTransaction != frozenAt) {
        throw KrvError(CycleText::kChangedWhileFrozen + EscapeControls(databasePath));
    }
}

}  // namespace krv
