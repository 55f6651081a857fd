#include "maintenance/rebuild/RestoredFileCheck.h"

#include "base/ControlEscape.h"
#include "base/KrvError.h"
#include "maintenance/rebuild/CycleText.h"

namespace krv {

void CheckRestoredFile(CompanyDatabase& database, const std::string& restoreFile,
                       const std::string& databasePath, const TableRows& originalRows,
                       std::uint64_t frozenAt) {
    const DatabaseHeader header = database.Header(restoreFile);
    if (header.shutDown) {
        throw KrvError(CycleText::kRestoredOffline + header.attributes);
    }
    const std::string difference =
        CompanyDatabase::FirstDifference(originalRows, database.CountRows(restoreFile));
    if (!difference.empty()) {
        throw KrvError(CycleText::kRestoredRowsDiffer + difference);
    }
    if (database.Header(databasePath).nextTransaction != frozenAt) {
        throw KrvError(CycleText::kChangedWhileFrozen + EscapeControls(databasePath));
    }
}

}  // namespace krv
