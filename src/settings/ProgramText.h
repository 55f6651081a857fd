// Why a program's setting cannot be used or the program was not run, as the logs show
// it; the setting's texts follow its variable's name and ": ".
#pragma once

namespace krv::ProgramText {
inline constexpr const char* kUnclosedQuote = "comillas sin cerrar";
inline constexpr const char* kNotFullPath = "el programa debe darse con su ruta completa (/...)";
inline constexpr const char* kControlCharacter = "tiene caracteres de control";
inline constexpr const char* kShellQuoting =
    "comilla simple o barra invertida; sin shell, solo las comillas dobles agrupan una "
    "palabra con blancos";
inline constexpr const char* kMissing = "no se encontró el programa";
}  // namespace krv::ProgramText
