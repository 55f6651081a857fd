// `--install-service` and `--remove-service`: the Windows service "krvbackup", which runs
// this program headless (`--headless`) from its installation folder, as the setup
// program registers it and its uninstaller removes it.
#pragma once

#include <iosfwd>
#include <string>

#include "platform/ServiceRegistration.h"

namespace krv {

inline constexpr char kServiceName[] = "krvbackup";
// How long the removal waits for a running service to stop: the stop lets the company in
// progress finish.
inline constexpr int kServiceStopSeconds = 300;

// The service's entry for the program at `program`.
ServiceEntry KrvServiceEntry(const std::string& program);

// Protects this program's folder (only SYSTEM and the Administrators may change it) and
// registers the service; 0 when both were done, 1 otherwise (the reason on `err`).
int RunInstallService(std::ostream& out, std::ostream& err);

// Stops and removes the service; 0 when it is gone (or was never registered), 1 otherwise.
int RunRemoveService(std::ostream& out, std::ostream& err);

}  // namespace krv
