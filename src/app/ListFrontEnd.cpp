// `krvbackup --list`.
#include "app/RestoreFrontEnd.h"

namespace krv {

int RunList(const std::string& company, bool json, const EnvironmentSettings& settings,
            const Clock& clock, std::ostream& out, std::ostream& err) {
    (void)company;
    (void)json;
    (void)settings;
    (void)clock;
    (void)out;
    err << "krvbackup: --list is not built yet\n";
    return 1;
}

}  // namespace krv
