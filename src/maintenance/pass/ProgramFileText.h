// Why a program of the operator's (the batch file's too) is not run, as the logs show it.
#pragma once

namespace krv::ProgramFileText {
inline constexpr const char* kDirectory = "es una carpeta, no un archivo";
inline constexpr const char* kNotRegularFile = "no es un archivo regular";
inline constexpr const char* kBrokenLink = "es un enlace a un archivo que no existe";
inline constexpr const char* kNotExecutable = "no tiene permiso de ejecución";
// Followed by the file's path.
inline constexpr const char* kForeignOwner =
    "no pertenece a root ni al usuario del programa; corrija con: chown root ";
inline constexpr const char* kWritableByOthers =
    "lo pueden escribir el grupo u otros; corrija con: chmod go-w ";
// Followed by the system's text for the error.
inline constexpr const char* kCannotInspect = "no se pudo examinar: ";
inline constexpr const char* kCannotStart = "no se pudo iniciar: ";
}  // namespace krv::ProgramFileText
