// The program's options: --headless, --run-now, --verbose, --check, --metrics FILE,
// --prune, --dry-run, --help, --version.
#pragma once

#include <string>
#include <vector>

namespace krv {

struct CommandLine {
    bool headless = false;
    bool runNow = false;
    bool help = false;
    bool version = false;
    bool check = false;
    bool verbose = false;
    bool prune = false;
    bool dryRun = false;
    std::string metricsFile;  // --metrics FILE; empty when not given
    std::string error;        // not empty for a usage error
};

CommandLine ParseCommandLine(const std::vector<std::string>& arguments);
std::string UsageText();
std::string VersionText();

}  // namespace krv
