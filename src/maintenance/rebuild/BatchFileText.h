// Why a batch file that is there was not started, beyond why no program of the operator's
// is run (ProgramFileText, OperatorProgram.h).
#pragma once

namespace krv::BatchFileText {
inline constexpr const char* kInterpreterMissing = "no se encontró el intérprete de su línea #!";
// Followed by the interpreter's name (/bin/sh, cmd.exe), ": " and the system's text.
inline constexpr const char* kCannotStartThe = "no se pudo iniciar ";
}  // namespace krv::BatchFileText
