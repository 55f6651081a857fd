/*
 * Turns each service step's result into an exit status: a non-empty error goes to `err` prefixed
 * "krvbackup: " and yields 1, otherwise the done text goes to `out` and yields 0. Installing
 * protects the program's folder first and registers the service only if that step reported no
 * error.
 */
#include "app/ServiceSetup.h"

#include <filesystem>
#include <ostream>

namespace krv {

namespace {

int report(const RegistrationResult& result, std::ostream& out, std::ostream& err) {
    if (!result.error.empty()) {
        err << "krvbackup: " << result.error << "\n";
        return 1;
    }
    out << result.done << "\n";
    return 0;
}

}  // namespace

ServiceEntry KrvServiceEntry(const std::string& program) {
    return ServiceEntry{
        kServiceName, "krvbackup",
        "Backs up and rebuilds the company databases of the Firebird server, every 30 "
        "minutes; its settings are ADMINBD.inf in its installation folder.",
        program, "--headless"};
}

int RunInstallService(std::ostream& out, std::ostream& err) {
    const std::string program = ThisProgramPath();
    // An empty program path gives an empty folder rather than a parent of nothing.
    const std::string folder =
        program.empty() ? "" : std::filesystem::path(program).parent_path().string();
    if (const int status = report(ProtectInstallationFolder(folder), out, err); status != 0) {
        return status;
    }
    return report(RegisterService(KrvServiceEntry(program)), out, err);
}

// Waits up to kServiceStopSeconds for the service to stop.
int RunRemoveService(std::ostream& out, std::ostream& err) {
    return report(UnregisterService(kServiceName, kServiceStopSeconds), out, err);
}

}  // namespace krv
