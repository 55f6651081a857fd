// What the console front ends write of their own (Headless.h): a line of the activity,
// and the reason a run is refused on standard error.
#pragma once

namespace krv::HeadlessText {
inline constexpr const char* kMetricsNotWritten = " No se pudo escribir el archivo de metricas: ";
// The check's status line when it cannot look at anything: followed by the reason.
inline constexpr const char* kCheckUnknown = "KRVBACKUP UNKNOWN - ";
// --verify's report of a proof: "<n> tables, <m> records" and one of these, or
// kVerifyDiffer and "<k> of <n> tables".
inline constexpr const char* kVerifySame = " records, as the backup wrote them";
inline constexpr const char* kVerifyRestoredOnly =
    " records restored, the database online; the backup's own counts are not known (made by "
    "hand, or before they were kept)";
inline constexpr const char* kVerifyDiffer = "the records differ from the backup's in ";
inline constexpr const char* kAnotherRun = "another run is in progress in this installation";
}  // namespace krv::HeadlessText
