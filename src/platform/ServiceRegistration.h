// The program's own entry in the Windows service manager, and the access list of its
// installation folder, as the setup program asks for them (`--install-service`,
// `--remove-service`). On other systems every call refuses with the reason.
#pragma once

#include <string>

namespace krv {

struct ServiceEntry {
    std::string name;         // the service's key name, "krvbackup"
    std::string displayName;  // as the services' list shows it
    std::string description;
    std::string program;    // full path of the program the service runs
    std::string arguments;  // after the program's quoted path, e.g. "--headless"
};

// What a registration call did: `error` empty when it succeeded; `done` says what was
// done, for the console.
struct RegistrationResult {
    std::string error;
    std::string done;
};

// The full path of this program's file.
std::string ThisProgramPath();

// Registers the service: its own process, started on demand, as LocalSystem, depending on
// nothing. A service already registered under the name gets this entry's program, type,
// account, dependencies and description; its start type (an administrator may have made
// it automatic) and the rest of its key stay.
RegistrationResult RegisterService(const ServiceEntry& entry);

// Stops the service when it runs (waiting until it has stopped, at most `stopSeconds`)
// and deletes its entry. A service that is not registered is no failure.
RegistrationResult UnregisterService(const std::string& name, int stopSeconds);

// Gives the folder the installation folder's access list, protected from what its parent
// hands down: SYSTEM and the Administrators full control, Users read and run, inherited by
// what is in it; the Administrators its owner.
RegistrationResult ProtectInstallationFolder(const std::string& folder);

}  // namespace krv
