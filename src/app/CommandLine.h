// The program's options: --headless, --run-now, --tick, --verbose, --check, --metrics FILE,
// --prune, --dry-run, --verify [FILE], --list [CODIGO] [--json], --restore CODIGO with
// --at, --file, --in-place, --yes, --from-offsite and --empresa-id, --help, --version; on
// Windows --install-service and --remove-service, which the setup program runs.
#pragma once

#include <string>
#include <vector>

namespace krv {

struct CommandLine {
    bool headless = false;
    bool runNow = false;
    bool tick = false;
    bool help = false;
    bool version = false;
    bool check = false;
    bool verbose = false;
    bool prune = false;
    bool dryRun = false;
    bool verify = false;
    bool installService = false;
    bool removeService = false;
    bool list = false;
    bool json = false;
    bool restore = false;
    bool inPlace = false;
    bool yes = false;
    bool fromOffsite = false;
    std::string verifyFile;      // --verify FILE.GBK; empty: the newest of each company
    std::string listCompany;     // --list CODIGO; empty: every company
    std::string restoreCompany;  // --restore CODIGO
    std::string restoreAt;       // --at "yyyy-mm-dd HH:MM", as given; empty: the newest
    std::string restoreFile;     // --file FILE.GBK
    std::string empresaId;       // --empresa-id N: one fiscal year of the company
    std::string metricsFile;     // --metrics FILE; empty when not given
    std::string error;           // not empty for a usage error
};

CommandLine ParseCommandLine(const std::vector<std::string>& arguments);
std::string UsageText();
std::string VersionText();

}  // namespace krv
