// The program's objects below the window, created in start-up order: the settings
// module TGlobal, the logs and the data module TDatosLic. Both front ends hold one.
#pragma once

#include "app/MaintenanceRunner.h"
#include "base/Clock.h"
#include "logs/MaintenanceLog.h"
#include "maintenance/pass/MaintenanceValues.h"
#include "maintenance/pass/TDatosLic.h"
#include "settings/EnvironmentSettings.h"
#include "settings/MessageBoxes.h"
#include "settings/TGlobal.h"

namespace krv {

struct ProgramCore {
    // `settings` are the environment's, read at start-up. Raises KrvError when the data
    // module cannot be created.
    ProgramCore(ActivitySink& activity, MessageBoxes& boxes, const Clock& localClock,
                const EnvironmentSettings& settings);

    const Clock& clock;
    MaintenanceValues values;
    TGlobal global;
    MaintenanceLog log;
    TDatosLic datos;
    MaintenanceRunner runner;
};

// Each refused value of the environment's settings, as a settings error.
void ReportRefusedSettings(const EnvironmentSettings& settings, MessageBoxes& boxes);

// Processor caption of the window ("Procesadores 4").
std::string ProcessorCaption(unsigned count);

}  // namespace krv
