/*
 * Builds the objects below the window from the activity sink, message boxes, clock and environment
 * settings, and shows each refused environment setting as an error box.
 */
#include "app/ProgramCore.h"

namespace krv {

// Members are built in declaration order, so values exists before datos and runner are given it.
ProgramCore::ProgramCore(ActivitySink& activity, MessageBoxes& boxes, const Clock& localClock,
                         const EnvironmentSettings& settings)
    : clock(localClock),
      global(boxes),
      log(activity, clock),
      datos(global, log, clock, values, settings),
      runner(datos, values) {}

void ReportRefusedSettings(const EnvironmentSettings& settings, MessageBoxes& boxes) {
    for (const SettingRefusal& refusal : settings.refusals) {
        boxes.showError(refusal.text);
    }
}

std::string ProcessorCaption(unsigned count) {
    return "Procesadores " + std::to_string(count);
}

}  // namespace krv
