// The lines of the swap in place (InPlaceSwap.h) in both logs, and what the command line
// is told when it did not swap (InPlaceOutcome::failure, in English like the rest of
// the command line's output). The putting right of a swap cut short writes the cycle's
// own lines (CycleText.h).
#pragma once

namespace krv::InPlaceText {

// The logs. Followed by the company, ": ", the restored file, " -> " and the database.
inline constexpr const char* kStarts = " Inicia reemplazo de la base de datos: ";
// Followed by the company, ": " and why (one of the reasons below with its file).
inline constexpr const char* kRefused = " No se reemplaza la base de datos de ";
inline constexpr const char* kNoDatabase = "no existe el archivo de la base de datos: ";
inline constexpr const char* kNoRestored = "no existe el archivo restaurado: ";
inline constexpr const char* kSameFile = "el archivo restaurado es la base de datos misma: ";
inline constexpr const char* kCopyTaken = "ya existe un archivo con el nombre de la copia: ";
inline constexpr const char* kAlreadyShutDown =
    "la base de datos esta cerrada (shutdown), se deja como esta: ";
inline constexpr const char* kHeaderUnreadable = "el servidor no puede leer la base de datos ";
inline constexpr const char* kJournalFailed = "no se puede escribir el diario: ";
inline constexpr const char* kRunLogFailed = "no se puede abrir el log de la ejecucion: ";
inline constexpr const char* kRestoredChanged =
    "el archivo restaurado cambio despues de comprobarlo (alguien se conecto a el): ";
inline constexpr const char* kRestoredReplaced = "otro archivo ocupa el nombre del restaurado: ";
// Each step, followed by the file(s).
inline constexpr const char* kShutDown = " Base de datos cerrada a todos (shutdown): ";
inline constexpr const char* kRenamed = " Renombra: ";
inline constexpr const char* kRestoredOnline = " Base restaurada en linea en su ruta: ";
inline constexpr const char* kCopyOnline = " Base de datos anterior en linea como copia: ";
inline constexpr const char* kCopyShutDown =
    " ATENCION: la base de datos anterior sigue cerrada (shutdown) en la copia: ";
inline constexpr const char* kUnswapped = " Se deshace el reemplazo: ";
// Followed by the company and, for a failure, ": " and what failed.
inline constexpr const char* kDone = " Reemplazo terminado: ";
inline constexpr const char* kNotDone = " No se reemplazo la base de datos, sigue la anterior: ";
inline constexpr const char* kNotPutBack =
    " ATENCION: no se pudo dejar la base de datos anterior en linea en su ruta: ";

// The command line (InPlaceOutcome::failure), each followed by the file or the reason.
inline constexpr const char* kFailNoDatabase = "no database file at ";
inline constexpr const char* kFailNoRestored = "no restored file at ";
inline constexpr const char* kFailSameFile = "the restored file is the database itself: ";
inline constexpr const char* kFailCopyTaken = "a file already has the copy's name: ";
inline constexpr const char* kFailNames =
    "not a company's database, or the files are not named as a rebuild names them: ";
inline constexpr const char* kFailRegister = "the company register cannot be read: ";
inline constexpr const char* kFailJournalLeft =
    "an interrupted rebuild or restore of this database is not resolved yet: ";
inline constexpr const char* kFailAlreadyShutDown =
    "the database is shut down; bring it online first (gfix -online): ";
inline constexpr const char* kFailHeader = "the server cannot read ";
inline constexpr const char* kFailJournal = "the journal cannot be written: ";
inline constexpr const char* kFailRunLog = "the run log cannot be opened: ";
inline constexpr const char* kFailShutdown = "the database could not be shut down: ";
inline constexpr const char* kFailRestoredChanged =
    "the restored file changed after it was proved (someone attached to it): ";
inline constexpr const char* kFailRestoredReplaced =
    "another file has taken the restored file's name: ";
inline constexpr const char* kFailRename = "rename failed: ";
inline constexpr const char* kFailOnline = "the restored database could not be brought online: ";
inline constexpr const char* kFailNotPutBack =
    "; the former database could not be put back online at its path, see the logs";

}  // namespace krv::InPlaceText
