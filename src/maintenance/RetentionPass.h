// The retention pass: after a maintenance run when retention is on, and on demand with
// `krvbackup --prune [--dry-run]`. It reads the register (database paths, last rebuild),
// lists the backup folder and each database's folder, lets Retention.h decide, and
// removes through RetentionFolder. Only names the program makes for a company of the
// register are candidates; a name part or a copy name that two databases of the register
// share is never pruned, since their files cannot be told apart.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>

#include "logs/MaintenanceLog.h"
#include "maintenance/Retention.h"

namespace krv {

class RegisterQuery;

// Every line the pass writes to the logs, as it follows the stamp.
namespace RetentionText {
inline constexpr const char* kRunLogHeader = " Inicio Retencion: ===> ";
inline constexpr const char* kRunLogFooter = " <=== Fin Retencion ";
// Followed by "{path} ({size} bytes)".
inline constexpr const char* kRemoved = " Retencion: se elimina ";
// Followed by "{path}: {why}".
inline constexpr const char* kRemoveFailed = " Retencion: no se pudo eliminar ";
// Followed by "{count} archivos ({bytes} bytes)".
inline constexpr const char* kSummary = " Retencion: eliminados ";
// Followed by the setting and why it is refused.
inline constexpr const char* kBadSetting = " Retencion desactivada en esta pasada: ";
inline constexpr const char* kRegisterUnreadable =
    " Retencion: no se pudo leer el registro de empresas, no se elimina nada: ";
inline constexpr const char* kFolderUnreadable = " Retencion: no se pudo abrir la carpeta: ";
// The journal of an interrupted rebuild is there but cannot be read: no copy is removed.
inline constexpr const char* kJournalUnreadable =
    " Retencion: el diario del ciclo no se puede leer, no se elimina ninguna copia: ";
}  // namespace RetentionText

// The register's statement: each database, its last successful rebuild and its last
// backup stamped as done.
inline constexpr const char* kRetentionQuery =
    "SELECT ARCHIVO, FECHAULTRESTORE, HORAULTRESTORE, FECHAULTBACKUP, HORAULTBACKUP FROM "
    "EMPRESAS";

struct PruneReport {
    int candidates = 0;
    int toRemove = 0;
    int removed = 0;
    int failedRemovals = 0;
    std::uint64_t bytesRemoved = 0;
    // The register could not be read: nothing was decided.
    bool registerUnreadable = false;
};

// One prune with the settings. With `dryRun` nothing is removed and no log is written.
// Each candidate file gets one line on `listing` when given: "remove {path} ({size}
// bytes): {why}" or "keep {path}: {why}".
PruneReport Prune(RegisterQuery& datos, MaintenanceLog& log, const RetentionSettings& settings,
                  bool dryRun, std::ostream* listing);

}  // namespace krv
