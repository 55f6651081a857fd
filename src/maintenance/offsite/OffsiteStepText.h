// The lines of the off-site copy after a backup that succeeded (OffsiteStep.h), as they
// follow the stamp.
#pragma once

namespace krv::OffsiteStepText {

inline constexpr const char* kOffsiteStarts = " Inicia Copia externa: ";
// Followed by one line of the program's output, escaped.
inline constexpr const char* kOffsiteOutput = " Copia externa | ";
inline constexpr const char* kOffsiteLinesDropped =
    " Copia externa: no se escriben las líneas de salida que siguen: ";
inline constexpr const char* kOffsiteLeftRunning =
    " Copia externa: el programa terminó, pero lo que dejó en marcha seguía con su salida "
    "abierta; se detuvo";
// "... estado de salida {N}: {company}"
inline constexpr const char* kOffsiteDone = " Copia externa terminada, estado de salida ";
inline constexpr const char* kOffsiteFailed = " ATENCION: copia externa falló, estado de salida ";
inline constexpr const char* kOffsiteSignal = " ATENCION: copia externa terminada por la señal ";
// "... {N} segundos, se detuvo: {company}"
inline constexpr const char* kOffsiteOverran = " ATENCION: copia externa no terminó en ";
// Followed by why, ": " and the company.
inline constexpr const char* kOffsiteNotRun = " ATENCION: copia externa no se ejecutó, ";
inline constexpr const char* kOffsiteStateFailed =
    " ATENCION: no se pudo anotar el resultado de la copia externa: ";

// The end of a copy as the state file keeps it: "estado de salida 3", "señal 9",
// "no terminó en 60 segundos", "no se ejecutó, <why>".
inline constexpr const char* kDetailExit = "estado de salida ";
inline constexpr const char* kDetailSignal = "señal ";
inline constexpr const char* kDetailOverran = "no terminó en ";
inline constexpr const char* kDetailNotRun = "no se ejecutó, ";
// After the seconds of the limit, in the detail and in the line of both logs.
inline constexpr const char* kSeconds = " segundos";
inline constexpr const char* kSecondsStopped = " segundos, se detuvo: ";

}  // namespace krv::OffsiteStepText
