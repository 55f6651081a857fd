// The run log file's name, and the activity's lines when it cannot be opened.
#pragma once

namespace krv::LogText {
inline constexpr const char* kRunLogPrefix = "Log Backup KRV ";
inline constexpr const char* kRunLogExtension = ".txt";
inline constexpr const char* kCannotCreateRunLog = " No se puede Crear el Archivo ";
inline constexpr const char* kCheckNoOtherProcess =
    " Verifique que no se esté realizando otro proceso";
// In place of the second line when the name holds a link or something not a regular
// file; followed by "<path>: <why>".
inline constexpr const char* kRefusedFile = " Archivo rechazado: ";
}  // namespace krv::LogText
