// The service's states as the original program's logs name them, and the text of one
// that cannot be opened or read.
#pragma once

namespace krv::ServiceText {
inline constexpr const char* kStopped = "SERVICE_STOPPED";
inline constexpr const char* kStartPending = "SERVICE_START_PENDING";
inline constexpr const char* kStopPending = "SERVICE_STOP_PENDING";
inline constexpr const char* kRunning = "SERVICE_RUNNING";
inline constexpr const char* kPausePending = "SERVICE_PAUSE_PENDING";
inline constexpr const char* kPaused = "SERVICE_PAUSED";
inline constexpr const char* kOpenError = "Error de Apertura en SCM o Servicio";
}  // namespace krv::ServiceText
