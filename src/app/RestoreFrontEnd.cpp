// `krvbackup --restore`.
#include "app/RestoreFrontEnd.h"

namespace krv {

int RunRestore(const RestoreRequest& request, const EnvironmentSettings& settings,
               const Clock& clock, std::istream& in, bool interactive, std::ostream& out,
               std::ostream& err) {
    (void)request;
    (void)settings;
    (void)clock;
    (void)in;
    (void)interactive;
    (void)out;
    err << "krvbackup: --restore is not built yet\n";
    return 1;
}

}  // namespace krv
