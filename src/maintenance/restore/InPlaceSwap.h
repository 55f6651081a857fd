// `--restore --in-place`: a restored and proved database file put in place of a company's
// live database while the other companies keep working and the service keeps running.
// The one database is shut down (full shutdown, as a rebuild's freeze), the files are
// exchanged, the restored database comes online at the path and the former one stays as
// a Copia file. Each step is journaled with the rebuild's journal (CycleJournal.h), so a
// kill anywhere is put right at the next start as for a rebuild.
#pragma once

#include <string>

namespace krv {

struct InPlaceFiles {
    std::string company;       // "{CODIGO} - {NOMBRE}", escaped, for the logs
    std::string databasePath;  // the live database (the real file, links followed)
    std::string restoredFile;  // the restore, proved, at the rebuild's restore name
    std::string copyFile;      // where the former database goes: the rebuild's Copia name
};

struct InPlaceOutcome {
    bool swapped = false;
    // What failed, when not swapped; the former database is then online at its path.
    std::string failure;
};

}  // namespace krv
