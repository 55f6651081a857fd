#include "app/ProgramCore.h"

namespace krv {

ProgramCore::ProgramCore(ActivitySink& activity, MessageBoxes& boxes, const Clock& localClock)
    : clock(localClock),
      global(boxes),
      log(activity, clock),
      datos(global, log, clock, values),
      runner(datos, values) {}

std::string ProcessorCaption(unsigned count) {
    return "Procesadores " + std::to_string(count);
}

}  // namespace krv
