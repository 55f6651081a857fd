// What the console front ends write of their own (Headless.h): a line of the activity,
// and the reason a run is refused on standard error.
#pragma once

namespace krv::HeadlessText {
inline constexpr const char* kMetricsNotWritten = " No se pudo escribir el archivo de metricas: ";
inline constexpr const char* kAnotherRun = "another run is in progress in this installation";
}  // namespace krv::HeadlessText
