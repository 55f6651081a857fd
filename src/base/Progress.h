// What a pass is doing right now: the company, the step, and the database server's
// latest output line. Shown by the window while a run lasts; not written to the logs.
#pragma once

#include <string>

namespace krv {

class ProgressSink {
public:
    virtual ~ProgressSink() = default;
    // Called from the thread that runs the pass; an empty company means "nothing".
    virtual void showProgress(const std::string& company, const std::string& step,
                              const std::string& serverLine) = 0;
};

namespace ProgressText {
inline constexpr const char* kBackup = "Backup";
inline constexpr const char* kRestore = "Restore";
inline constexpr const char* kPreflight = "Comprobando la base de datos";
inline constexpr const char* kStopping = "Stop del servicio";
inline constexpr const char* kStarting = "Inicio del servicio";
inline constexpr const char* kBatch = "gfixonline.Bat";
inline constexpr const char* kSwap = "Renombrando";
inline constexpr const char* kFreezing = "Cerrando la base de datos";
inline constexpr const char* kCounting = "Contando filas";
inline constexpr const char* kCheck = "Verificando la base restaurada";
inline constexpr const char* kOffsite = "Copia externa";
inline constexpr const char* kVerify = "Verificacion del backup";
inline constexpr const char* kValidate = "Validacion completa";
}  // namespace ProgressText

}  // namespace krv
