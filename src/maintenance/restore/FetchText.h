// The texts of the fetch from the off-site copy (OffsiteFetch.h): the lines of both logs,
// in Spanish as the off-site copy's own, and the reasons a fetch failed, in English, as
// the command line (`--restore --from-offsite`) shows them.
#pragma once

namespace krv::FetchText {

// "... {company}"
inline constexpr const char* kFetchStarts = " Inicia recuperación de la copia externa: ";
// Followed by the program's arguments after its fixed ones, as it was given them.
inline constexpr const char* kFetchArguments = " Recuperación externa, argumentos: ";
// Followed by one line of the program's output, escaped.
inline constexpr const char* kFetchOutput = " Recuperación externa | ";
inline constexpr const char* kFetchLinesDropped =
    " Recuperación externa: no se escriben las líneas de salida que siguen: ";
inline constexpr const char* kFetchLeftRunning =
    " Recuperación externa: el programa terminó, pero lo que dejó en marcha seguía con su "
    "salida abierta; se detuvo";
// "... estado de salida {N}: {company}"
inline constexpr const char* kFetchExited = " Recuperación externa terminada, estado de salida ";
inline constexpr const char* kFetchFailed =
    " ATENCION: recuperación externa falló, estado de salida ";
inline constexpr const char* kFetchSignal =
    " ATENCION: recuperación externa terminada por la señal ";
// "... {N} segundos, se detuvo: {company}"
inline constexpr const char* kFetchOverran = " ATENCION: recuperación externa no terminó en ";
inline constexpr const char* kSecondsStopped = " segundos, se detuvo: ";
// Followed by why, ": " and the company.
inline constexpr const char* kFetchNotRun = " ATENCION: recuperación externa no se ejecutó, ";
// "... {file}: {why}" for each file the program left that is not taken.
inline constexpr const char* kFetchPassedOver = " Recuperación externa: no se toma ";
// "... {full path}: {company}"
inline constexpr const char* kFetchTaken = " Recuperación externa: se toma el backup ";
// "... {name part} hasta {time} en {folder}: {company}" ("hasta el más reciente" for the
// latest).
inline constexpr const char* kFetchNothingTaken =
    " ATENCION: la recuperación externa no dejó ningún backup de ";
inline constexpr const char* kUpTo = " hasta ";
inline constexpr const char* kUpToLatest = " hasta el más reciente";
inline constexpr const char* kInFolder = " en ";

// Why a file the program left is not taken: the log's words.
inline constexpr const char* kOtherNameEs = "no es un backup de ";
inline constexpr const char* kAfterTimeEs = "es posterior a ";
inline constexpr const char* kLinkEs = "es un enlace, no un archivo";
inline constexpr const char* kNotRegularEs = "no es un archivo regular";
inline constexpr const char* kEmptyEs = "está vacío";
inline constexpr const char* kWasThereEs = "ya estaba en la carpeta antes de la recuperación";
inline constexpr const char* kOlderEs = "hay uno más reciente";

// The same, in the command line's words.
inline constexpr const char* kOtherName = "not a backup of ";
inline constexpr const char* kAfterTime = "later than ";
inline constexpr const char* kLink = "a symbolic link, not a file";
inline constexpr const char* kNotRegular = "not a regular file";
inline constexpr const char* kEmpty = "empty";
inline constexpr const char* kWasThere = "already in the folder before the fetch";
inline constexpr const char* kOlder = "a newer one was fetched";

// Failures, as the command line shows them.
inline constexpr const char* kNotSet = "KRV_OFFSITE_FETCH_COMMAND is not set";
// Followed by the program's why.
inline constexpr const char* kNotRun = "the fetch program was not run: ";
// "... {N}"
inline constexpr const char* kExited = "the fetch program failed with exit status ";
inline constexpr const char* kSignalled = "the fetch program was ended by signal ";
// "... {N} seconds (KRV_OFFSITE_TIMEOUT) and was stopped"
inline constexpr const char* kOverran = "the fetch program did not end within ";
inline constexpr const char* kOverranEnd = " seconds (KRV_OFFSITE_TIMEOUT) and was stopped";
// Followed by the value.
inline constexpr const char* kBadName = "not a backup name part: ";
inline constexpr const char* kBadTime = "the time cannot be read (yyyy-mm-dd HH:MM): ";
inline constexpr const char* kBadFolder = "not the full path of a folder: ";
inline constexpr const char* kCannotList = "the folder cannot be read: ";
// "the fetch program placed no backup of EMP1 at or before 2024-05-03 14:30 in /f/"
inline constexpr const char* kNothingPlaced = "the fetch program placed no backup of ";
inline constexpr const char* kAtOrBefore = " at or before ";
inline constexpr const char* kIn = " in ";
// Then each file not taken: "; {name}: {why}".
inline constexpr const char* kLatest = "latest";

}  // namespace krv::FetchText
