// A test-only driver of the swap in place: the program's objects made as the program
// makes them, in the installation folder it is started in (its ADMINBD.inf, its journal),
// the register read for the preparation's values, then TDatosLic::SwapInPlace on the
// files named by the arguments. The kill tests start it with the interposed renameat2
// and lstat (KillAfterRename.cpp). The activity goes to standard output; the exit status
// is 0 when swapped, 1 when not, 2 for a wrong call or a data module that cannot be made.
//   krvinplacedriver COMPANY DATABASE RESTORED COPY
#include <exception>
#include <iostream>

#include "app/ProgramCore.h"
#include "base/Clock.h"
#include "maintenance/pass/MaintenanceSql.h"
#include "settings/EnvironmentSettings.h"

namespace {

class PrintedActivity final : public krv::ActivitySink {
public:
    void appendActivityLine(const std::string& line) override { std::cout << line << std::endl; }
};

class PrintedBoxes final : public krv::MessageBoxes {
public:
    void showError(const std::string& text) override {
        std::cerr << "Error: " << text << std::endl;
    }
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 5) {
        std::cerr << "usage: krvinplacedriver COMPANY DATABASE RESTORED COPY\n";
        return 2;
    }
    const krv::SystemClock clock;
    PrintedActivity activity;
    PrintedBoxes boxes;
    try {
        krv::ProgramCore core(activity, boxes, clock, krv::ReadProcessEnvironment());
        core.global.ReadAdminSettings();
        core.datos.ConsultarRegistro(krv::MaintenanceSql::kRegisterDatabasePaths);
        const krv::InPlaceOutcome outcome =
            core.datos.SwapInPlace({argv[1], argv[2], argv[3], argv[4]});
        if (!outcome.swapped) {
            std::cerr << "not swapped: " << outcome.failure << std::endl;
            return 1;
        }
    } catch (const std::exception& e) {
        std::cerr << "krvinplacedriver: " << e.what() << std::endl;
        return 2;
    }
    return 0;
}
