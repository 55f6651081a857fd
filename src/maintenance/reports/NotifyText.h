// The lines of the operator's notification after a run (NotifyStep.h), in both logs when
// the program fails, and in the run log when it succeeds.
#pragma once

namespace krv::NotifyText {

// Followed by one line of the program's output, escaped (run log only).
inline constexpr const char* kNotifyOutput = " Aviso | ";
inline constexpr const char* kNotifyDone = " Aviso al operador enviado, estado de salida 0";
// Followed by the exit status, or the signal.
inline constexpr const char* kNotifyFailed =
    " ATENCION: el programa de aviso al operador falló, estado de salida ";
inline constexpr const char* kNotifySignal =
    " ATENCION: el programa de aviso al operador terminó por la señal ";
// "... {N} segundos, se detuvo"
inline constexpr const char* kNotifyOverran =
    " ATENCION: el programa de aviso al operador no terminó en ";
// Followed by why.
inline constexpr const char* kNotifyNotRun =
    " ATENCION: el programa de aviso al operador no se ejecutó, ";

// A setting of the notification that was refused, followed by its refusal: the program
// still runs after a run with a failure, with the default for that value (after failures
// only; 5 minutes). Both logs, and the line after the summary's subject.
inline constexpr const char* kNotifyDefaults =
    " ATENCION: aviso al operador con el valor por omision, ajuste rechazado: ";
// The state file of the notifications cannot be written (NotifyState.h): followed by why.
inline constexpr const char* kNotifyStateFailed =
    " ATENCION: no se pudo guardar el estado del aviso al operador: ";

}  // namespace krv::NotifyText
