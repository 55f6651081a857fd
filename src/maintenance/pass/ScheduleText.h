// Every line of the schedule's windows (Schedule.h): a scheduled rebuild started late or
// missed, and the schedule's state file that cannot be believed or written.
#pragma once

namespace krv::ScheduleText {

// " ATENCION: Reconstruccion perdida, no se inicia fuera de su hora: {company}, programada
// {YYYY-MM-DD HH:MM} ({n} minutos antes; KRV_REBUILD_GRACE {grace}); se reconstruye en su
// proxima hora programada"
inline constexpr const char* kMissed =
    " ATENCION: Reconstruccion perdida, no se inicia fuera de su hora: ";
inline constexpr const char* kScheduledAt = ", programada ";
inline constexpr const char* kMinutesBefore = " (";
inline constexpr const char* kGraceWas = " minutos antes; KRV_REBUILD_GRACE ";
inline constexpr const char* kNextTime = "); se reconstruye en su proxima hora programada";
// A refused KRV_REBUILD_GRACE: no scheduled rebuild starts late by any minute.
inline constexpr const char* kGraceRefused =
    " ATENCION: No se inicia ninguna reconstruccion programada: ";

// " Reconstruccion programada {YYYY-MM-DD HH:MM} empieza con {n} minutos de retraso: {company}"
inline constexpr const char* kLate = " Reconstruccion programada ";
inline constexpr const char* kLateBy = " empieza con ";
inline constexpr const char* kLateMinutes = " minutos de retraso: ";

// A time of the register that is no time of day: " Advertencia en Backup: hora no valida
// en HORABACKUP01 de {company}: "{value}"; no cuenta" and the rebuild's form.
inline constexpr const char* kBadBackupTime = " Advertencia en Backup: hora no valida en ";
inline constexpr const char* kBadRebuildTime =
    " ATENCION: No se reconstruye, hora no valida en HORARESTORE de ";
inline constexpr const char* kOf = " de ";
inline constexpr const char* kBadValue = ": \"";
inline constexpr const char* kNotCounted = "\"; no cuenta";

inline constexpr const char* kStateRefused =
    " ATENCION: No se puede creer el archivo de la programacion, se toman solo los ultimos "
    "30 minutos y no se reescribe: ";
inline constexpr const char* kStateFailed = " No se pudo guardar el archivo de la programacion: ";

}  // namespace krv::ScheduleText
