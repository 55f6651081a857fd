// The lines of the retention pass (RetentionPass.h), as they follow the stamp. Its
// statement is in MaintenanceSql.h.
#pragma once

namespace krv::RetentionText {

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
// A database path whose links cannot be followed: which files are its cannot be told, and
// none of them is removed. Followed by "{ARCHIVO}: {why}".
inline constexpr const char* kUnresolved =
    " Retencion: no se pueden seguir los enlaces de la base de datos, no se elimina ninguno de "
    "sus archivos: ";
// The proofs' state file is refused: no backup is removed (the newest proved one is kept
// whatever the settings say, and it cannot be told). Followed by why.
inline constexpr const char* kProofsUnreadable =
    " Retencion: no se puede leer el estado de las comprobaciones, no se elimina ningun backup: ";
}  // namespace krv::RetentionText
