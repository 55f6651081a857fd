// Program entry: picks the front end from the command line.
#include <clocale>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "app/CommandLine.h"
#include "app/Headless.h"
#include "app/RestoreFrontEnd.h"
#include "app/ServiceSetup.h"
#include "base/Clock.h"
#include "platform/BrokenPipes.h"
#include "platform/CoreFiles.h"
#include "platform/ServiceHost.h"
#include "platform/Terminal.h"
#include "settings/EnvironmentSettings.h"
#ifdef KRV_WITH_GUI
#include "app/GuiFrontEnd.h"
#endif

int main(int argc, char** argv) {
    // A reader of the output that goes away (`| head`, a pager quit early, a dropped ssh
    // session) never ends a run, whichever front end: what cannot be written is dropped.
    krv::IgnoreBrokenPipes();
    // The process holds the SYSDBA password: it never leaves a core file behind.
    krv::DisableCoreFiles();

    // Log stamps follow the user's date and time formats; numbers stay in the C locale.
    std::setlocale(LC_TIME, "");

    const krv::CommandLine line =
        krv::ParseCommandLine(std::vector<std::string>(argv + 1, argv + argc));
    if (!line.error.empty()) {
        std::cerr << "krvbackup: " << line.error << "\n\n" << krv::UsageText();
        return 2;
    }
    if (line.help) {
        std::cout << krv::UsageText();
        return 0;
    }
    if (line.version) {
        std::cout << krv::VersionText();
        return 0;
    }

    if (line.installService) {
        return krv::RunInstallService(std::cout, std::cerr);
    }
    if (line.removeService) {
        return krv::RunRemoveService(std::cout, std::cerr);
    }

    const krv::SystemClock clock;
    // The environment's settings, read once; every front end gets them from here.
    const krv::EnvironmentSettings settings = krv::ReadProcessEnvironment();
    if (line.check) {
        return krv::RunCheck(line.metricsFile, settings, clock, std::cout, std::cerr);
    }
    if (line.verify) {
        return krv::RunVerify(line.verifyFile, line.verbose, settings, clock, std::cout, std::cerr);
    }
    if (line.list) {
        return krv::RunList(line.listCompany, line.json, settings, clock, std::cout, std::cerr);
    }
    if (line.restore) {
        krv::RestoreRequest request;
        request.company = line.restoreCompany;
        request.at = line.restoreAt;
        request.file = line.restoreFile;
        request.empresaId = line.empresaId;
        request.inPlace = line.inPlace;
        request.yes = line.yes;
        request.fromOffsite = line.fromOffsite;
        request.verbose = line.verbose;
        return krv::RunRestore(request, settings, clock, std::cin, krv::StandardInputIsATerminal(),
                               std::cout, std::cerr);
    }
    if (line.prune) {
        return krv::RunPrune(line.dryRun, settings, clock, std::cout, std::cerr);
    }
    if (line.headless || line.runNow || line.tick) {
        const krv::HeadlessMode mode = line.runNow ? krv::HeadlessMode::RunNow
                                       : line.tick ? krv::HeadlessMode::Tick
                                                   : krv::HeadlessMode::Resident;
        const auto headless = [&] {
            return krv::RunHeadless(mode, line.verbose, line.metricsFile, settings, clock,
                                    std::cout, std::cerr);
        };
        // On Windows the service manager starts `krvbackup.exe --headless` as the service.
        if (mode == krv::HeadlessMode::Resident) {
            if (const std::optional<int> status = krv::RunAsService(headless)) {
                return *status;
            }
        }
        return headless();
    }
#ifdef KRV_WITH_GUI
    return krv::RunGui(argc, argv, settings, clock);
#else
    std::cerr << "krvbackup: built without the window; use --headless\n";
    return 2;
#endif
}
