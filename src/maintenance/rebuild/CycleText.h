// Every line of the backup-restore cycle, as it follows the stamp: a company's turn, the
// restore, the batch file, the check of the restored database, the swap, and the putting
// right of a turn cut short (CycleRecovery.h). The statements are in MaintenanceSql.h; the
// cycle also writes BackupPassText's backup lines.
#pragma once

namespace krv::CycleText {

inline constexpr const char* kCycleRunLogHeader = " Inicio BackupRestore: ===> ";
inline constexpr const char* kCycleTurnStartsRun = " Inicio BackupRestore: ";
inline constexpr const char* kCycleTurnStarts = " Inicio Backup-Restore: ";
inline constexpr const char* kStopFailed = " NO se pudo hacer Stop al Servicio: ";
inline constexpr const char* kServiceStopped = " Stop al Servicio: ";
inline constexpr const char* kServiceStarted = " Servicio Iniciado: ";
inline constexpr const char* kCycleBackupStarts = " Inicia Backup: ";
inline constexpr const char* kRestoreStarts = " Inicia Restore: ";
inline constexpr const char* kRestoreFinished = " Restore Finalizado: ";
inline constexpr const char* kRenaming = " Renombra Archivo Restaurado: ";
inline constexpr const char* kCycleNotFinished = " No terminado BackupRestoer ";
inline constexpr const char* kCycleFinished = " Finaliza BackupRestore ";
inline constexpr const char* kRestoreErrorRun = " Error n Restore: ";
inline constexpr const char* kRestoreError = " Error en Restore: ";

// Where the cycle must say what kept a database from being rebuilt.
inline constexpr const char* kNotGdb = " No se reconstruye, el archivo no es .GDB: ";
// The checks before anything is stopped (RebuildPreflight.h): " No se reconstruye " and
// the company, ": ", then why, the file and the fix.
inline constexpr const char* kNotRebuilt = " No se reconstruye ";
inline constexpr const char* kNotAPath =
    "ARCHIVO no es la ruta completa de un archivo de este equipo (un alias?): ";
inline constexpr const char* kFileMissing = "no existe el archivo de la base de datos: ";
inline constexpr const char* kAdminDatabase =
    "ARCHIVO nombra la base de datos de administracion (RUTABD): ";
// The server did not say which file the admin database is: no company is rebuilt, since
// none can be told apart from it. Followed by why.
inline constexpr const char* kAdminUnknown =
    "el servidor no dijo cual es el archivo de la base de datos de administracion "
    "(MON$DATABASE), no se reconstruye ninguna empresa: ";
inline constexpr const char* kNamedTwice =
    "otra empresa de esta ejecucion nombra el mismo archivo: ";
inline constexpr const char* kFixArchivo =
    ". Corrija ARCHIVO en EMPRESAS o ponga REALIZARESTORE en \"N\"";
inline constexpr const char* kFolderNotWritable =
    "el programa no puede crear archivos en la carpeta de la base de datos: ";
inline constexpr const char* kFixFolder =
    ". Con la unidad de systemd, agregue la carpeta a ReadWritePaths= (systemctl edit "
    "krvbackup); si no, de al usuario del programa permiso de escritura en ella";
inline constexpr const char* kNoExchange =
    "el sistema de archivos de la carpeta no puede intercambiar dos archivos en un paso: ";
inline constexpr const char* kFixFileSystem =
    ". Lleve la base de datos a un disco local (ext4, xfs, btrfs, tmpfs)";
inline constexpr const char* kAlreadyShutDown =
    " No se reconstruye, la base de datos esta cerrada (shutdown), se deja como esta: ";
inline constexpr const char* kHeaderUnreadable = "el servidor no puede leer la base de datos ";
inline constexpr const char* kJournalFailed =
    " No se puede escribir el diario del ciclo, no se reconstruye: ";
inline constexpr const char* kStartFailed = " NO se pudo iniciar el Servicio: ";
// Followed by the company, ": " and why.
inline constexpr const char* kBadBatchPause =
    " No se reconstruye, la pausa tras gfixonline.Bat no se puede leer: ";
inline constexpr const char* kBadBatchTimeout =
    " No se reconstruye, la espera de gfixonline.Bat no se puede leer: ";
inline constexpr const char* kBatchMissing = " No se encontró el archivo gfixonline.Bat";
// Followed by why (a text of BatchFileText), ": " and the company.
inline constexpr const char* kBatchNotRun = " gfixonline.Bat no se ejecutó, ";
inline constexpr const char* kBatchFailed = " gfixonline.Bat terminó con error: ";
inline constexpr const char* kBatchHung = " gfixonline.Bat no terminó a tiempo, no se renombra: ";
inline constexpr const char* kSecondStopFailed =
    " NO se pudo hacer Stop al Servicio, no se renombra: ";

// The freeze and the check of the restored database (RestoredFileCheck.h).
inline constexpr const char* kCannotFreeze =
    "No se pudo cerrar la base de datos a otros usuarios: ";
inline constexpr const char* kNameTaken = ": ya existe un archivo con ese nombre";
inline constexpr const char* kRestoredRejected = " No se renombra, la base restaurada no sirve: ";
inline constexpr const char* kRestoredOffline = "La base restaurada quedo fuera de linea: ";
inline constexpr const char* kRestoredRowsDiffer =
    "La base restaurada no tiene las mismas filas (original / restaurada): ";
inline constexpr const char* kChangedWhileFrozen =
    "La base de datos cambio mientras estaba cerrada: ";

// The swap, and the restore file that was not swapped in.
inline constexpr const char* kRenameFailed = " No se pudo renombrar: ";
inline constexpr const char* kOriginalKept = " Base de datos original en su lugar: ";
inline constexpr const char* kOriginalMoved = " ATENCION: la base de datos original quedó en: ";
inline constexpr const char* kRestoreFileRemoved = " Se elimina el archivo restaurado no usado: ";
inline constexpr const char* kRestoreFileKept = " No se pudo eliminar el archivo restaurado: ";

// Putting right a turn cut short (CycleRecovery.h).
inline constexpr const char* kRecovered = " Se restituye la base de datos: ";
inline constexpr const char* kInterruptedCycle = " Ciclo interrumpido en: ";
inline constexpr const char* kUnresolvedJournal =
    " ATENCION: ciclo interrumpido sin resolver, no se reconstruye hasta que se resuelva: ";
inline constexpr const char* kBackOnline = " Base de datos en linea de nuevo: ";
inline constexpr const char* kStillShutDown =
    " ATENCION: la base de datos sigue cerrada (shutdown): ";
// The former database that a swap in place keeps under the copy name.
inline constexpr const char* kCopyBackOnline = " Copia de la base de datos anterior en linea: ";
inline constexpr const char* kCopyStillShutDown =
    " ATENCION: la copia de la base de datos anterior sigue cerrada (shutdown): ";
// Followed by "<journal>: <why and fix>" or what in it is not the cycle's.
inline constexpr const char* kJournalRefused =
    " ATENCION: el diario del ciclo no se usa, no se mueve nada: ";
inline constexpr const char* kRegisterUnreadable =
    "no se pudo leer el registro de empresas para comprobar el diario: ";
inline constexpr const char* kServiceDown = " ATENCION: el Servicio no quedo iniciado: ";
inline constexpr const char* kServerSilent =
    " ATENCION: el servidor no responde despues de iniciar el Servicio: ";
inline constexpr const char* kStandInAtPath =
    " ATENCION: en la ruta de la base de datos sigue la base vacia provisional: ";
inline constexpr const char* kRealDatabaseAt = " ATENCION: la base de datos real esta en: ";
inline constexpr const char* kDatabaseNotFound =
    " ATENCION: no se encuentra la base de datos ni en su ruta ni en los nombres del ciclo: ";

// The proof of a backup that a rebuild restored and checked (VerifyState.h).
inline constexpr const char* kProvedByRebuild = "restaurado y comparado por la reconstruccion";

}  // namespace krv::CycleText
