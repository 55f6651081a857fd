// The lines of the proof of the backups (BackupVerify.h), as they follow the stamp.
#pragma once

namespace krv::VerifyText {

// Run-log header and footer of the proofs after a run.
inline constexpr const char* kHeader = " Inicio Verificacion: ===> ";
inline constexpr const char* kFooter = " <=== Fin Verificacion ";
// Followed by the backup file, ": " and the company.
inline constexpr const char* kStarts = " Inicia Verificacion de Backup: ";
// Followed by the company, ": ", the backup file, ": " and the counts' summary.
inline constexpr const char* kProved = " Verificacion correcta: ";
// Followed by the company, ": ", the backup file, ": " and what failed (the server's own
// message, or the tables whose counts differ).
inline constexpr const char* kFailed = " ATENCION: verificacion de backup fallida: ";
// A proof that could not be made, for no fault of the backup (the server unreachable or
// shutting down, the scratch folder unusable, no room): no result is kept and the backup
// is proved at a later run. Followed by the company, ": ", the backup file, ": " and why.
inline constexpr const char* kNotMade =
    " ATENCION: no se pudo hacer la verificacion del backup (se intentara de nuevo): ";
// A table of the comparison, in the run log: "   tabla A: 2 escritos, 2 restaurados".
inline constexpr const char* kTable = "   tabla ";
inline constexpr const char* kWritten = " escritos, ";
inline constexpr const char* kRestored = " restaurados";
inline constexpr const char* kNotInBackup = "no estaba en el backup, ";
inline constexpr const char* kNotRestored = "no se restauro";
// The backup's own counts are not known (made before they were kept, or by hand): only the
// restore itself and the database online are proved. Followed by the backup file.
inline constexpr const char* kNoCounts =
    " Verificacion sin recuentos del backup (se comprueba solo la restauracion): ";
// Summary of a proof without the backup's counts.
inline constexpr const char* kRestoredOnly = "restaurado en linea, sin recuentos del backup";
// Followed by the minutes of the budget and the number of backups left for the next run.
inline constexpr const char* kBudgetSpent = " Verificacion: se agoto el tiempo de la pasada (";
inline constexpr const char* kBudgetLeft = " min); quedan para la proxima ejecucion: ";
// A stop was asked for during the proofs: followed by the number of backups left for the
// next run.
inline constexpr const char* kStopLeft =
    " Verificacion: se pidio detener; quedan para la proxima ejecucion: ";
// A setting that cannot be read: no proof in this run. Followed by the variable and why.
inline constexpr const char* kRefused =
    " ATENCION: verificacion de backups desactivada en esta pasada: ";
// The full validation of the restored copy found something: followed by the server's line.
inline constexpr const char* kValidationFound = "la validacion completa encontro: ";
// A scratch database left by a proof that was cut short, removed at start-up; or not.
inline constexpr const char* kLeftoverRemoved =
    " Se elimino la base de datos de verificacion que quedo de una ejecucion interrumpida: ";
inline constexpr const char* kLeftoverNotRemoved =
    " ATENCION: no se pudo eliminar la base de datos de verificacion: ";
// The scratch folder could not be made. Followed by the folder.
inline constexpr const char* kNoFolder = "no se pudo crear la carpeta de verificacion ";
// The free-space guard's refusal. Followed by the company (SpaceGuardText follows).
inline constexpr const char* kNoRoom = " Espacio libre insuficiente, no se verifica el backup: ";

// The state file could not be written, or is refused and left as it is: followed by why.
// The backup itself is good.
inline constexpr const char* kCountsNotKept =
    " No se pudo guardar los recuentos del backup para su verificacion: ";
inline constexpr const char* kResultNotKept =
    " No se pudo guardar el resultado de la verificacion: ";
// What to prove could not be worked out (the register, the state file): followed by why.
inline constexpr const char* kNotChosen = " ATENCION: no se pudo elegir que backups verificar: ";
// The failure of a proof passed over for room (SpaceGuardText has said how much).
inline constexpr const char* kNoRoomFailure = "espacio libre insuficiente";

}  // namespace krv::VerifyText
