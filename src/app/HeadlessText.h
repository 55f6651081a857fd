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
// What a proof says in the logs (VerifyText.h), in --verify's report: each followed by
// what follows the log's text.
inline constexpr const char* kVerifyNoRoom = "not enough free space";
inline constexpr const char* kVerifyNoFolder = "the scratch folder could not be made: ";
inline constexpr const char* kVerifyLeftover =
    "the scratch database of an earlier proof could not be removed: ";
inline constexpr const char* kVerifyValidation = "the full validation found: ";
inline constexpr const char* kVerifyRefused = "the proofs are off, a setting is refused: ";
inline constexpr const char* kAnotherRun = "another run is in progress in this installation";
}  // namespace krv::HeadlessText
