// The lines of `--restore`: those of the logs (Spanish, as they follow the stamp) and
// the command line's own (English).
#pragma once

namespace krv::RestoreText {

// ---- The logs ----
// Run-log header and footer of a restore asked for on the command line.
inline constexpr const char* kHeader = " Inicio Recuperacion: ===> ";
inline constexpr const char* kFooter = " <=== Fin Recuperacion ";
// Followed by the company, ": backup ", the backup file, " en ", the new file.
inline constexpr const char* kBegins = " Inicia Recuperacion de ";
inline constexpr const char* kBackup = ": backup ";
inline constexpr const char* kInto = " en ";
// The restored file, proved and online. Followed by the company, ": " and the file.
inline constexpr const char* kMade = " Recuperacion terminada, base de datos en linea: ";
// The restore or its proof failed. Followed by the company, ": " and what failed.
inline constexpr const char* kFailed = " ATENCION: recuperacion fallida: ";
// The file the failed restore made, removed; or not. Followed by the file (and why).
inline constexpr const char* kRemoved = " Se elimino el archivo de la recuperacion fallida: ";
inline constexpr const char* kNotRemoved =
    " ATENCION: no se pudo eliminar el archivo de la recuperacion fallida: ";
// A file at the new file's name already: nothing is overwritten. Followed by the file.
inline constexpr const char* kTargetExists = "ya existe el archivo ";
// In place: what is lost. Followed by the company, ": ", the backup's time, the copy file.
inline constexpr const char* kInPlaceBegins = " Recuperacion en su lugar de ";
inline constexpr const char* kInPlaceLost = ": se pierden las escrituras posteriores a ";
inline constexpr const char* kInPlaceKept = ", quedan en ";
// In place, the swap refused or failed: followed by the company, ": " and why.
inline constexpr const char* kInPlaceFailed = " ATENCION: recuperacion en su lugar fallida: ";
// Followed by the company, ": ", the database and " (anterior en ", the copy, ")".
inline constexpr const char* kInPlaceDone = " Recuperacion en su lugar terminada: ";

// ---- The command line ----
inline constexpr const char* kUnknownCompany = "no company of the register has the code ";
inline constexpr const char* kNoSuchEmpresaId = "no row with EMPRESAID ";
inline constexpr const char* kOfCompany = " has the code ";
inline constexpr const char* kCompanyHas = "the code ";
inline constexpr const char* kFiscalYearsChoose =
    " rows (fiscal years); choose one with --empresa-id:";
inline constexpr const char* kRowEmpresaId = "EMPRESAID ";
inline constexpr const char* kRowYear = "year ";
inline constexpr const char* kAtUnreadable = "cannot read --at \"";
inline constexpr const char* kAtForm = "\": give it as \"yyyy-mm-dd HH:MM\"";
inline constexpr const char* kAtFuture = "--at \"";
inline constexpr const char* kAtNow = "\" is in the future (now ";
// Followed by the backup, kRefusedProof, when, "): ", what failed, kRefusedFile, the
// backup again and kRefusedAnyway.
inline constexpr const char* kRefusedBackup = "the backup ";
inline constexpr const char* kRefusedProof = " is refused: its last proof failed (";
inline constexpr const char* kRefusedFile = "; --file ";
inline constexpr const char* kRefusedAnyway = " restores it anyway";

}  // namespace krv::RestoreText
