// The Windows service manager's entries have no part on POSIX systems: the Debian package
// brings its systemd unit instead.
#include "platform/ServiceRegistration.h"

namespace krv {

namespace {

RegistrationResult windowsOnly() {
    return {
        "the service is registered only on Windows (here the package's systemd unit "
        "runs the program)",
        ""};
}

}  // namespace

std::string ThisProgramPath() {
    return "";
}

RegistrationResult RegisterService(const ServiceEntry& /*entry*/) {
    return windowsOnly();
}

RegistrationResult UnregisterService(const std::string& /*name*/, int /*stopSeconds*/) {
    return windowsOnly();
}

RegistrationResult ProtectInstallationFolder(const std::string& /*folder*/) {
    return windowsOnly();
}

}  // namespace krv
