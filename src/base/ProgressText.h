// The steps a run's progress names, as the window and --verbose show them.
#pragma once

namespace krv::ProgressText {
// The first two texts are in English and the rest in Spanish. Each is shown exactly as written, so
// changing one changes what the window and --verbose print for that step.
inline constexpr const char* kBackup = "Backup";
inline constexpr const char* kRestore = "Restore";
inline constexpr const char* kPreflight = "Comprobando la base de datos";
inline constexpr const char* kStopping = "Stop del servicio";
inline constexpr const char* kStarting = "Inicio del servicio";
// Unlike the other steps, this one is named by a file name rather than by a description.
inline constexpr const char* kBatch = "gfixonline.Bat";
inline constexpr const char* kSwap = "Renombrando";
inline constexpr const char* kFreezing = "Cerrando la base de datos";
inline constexpr const char* kCheck = "Verificando la base restaurada";
inline constexpr const char* kOffsite = "Copia externa";
inline constexpr const char* kVerify = "Verificacion del backup";
inline constexpr const char* kValidate = "Validacion completa";
}  // namespace krv::ProgressText
