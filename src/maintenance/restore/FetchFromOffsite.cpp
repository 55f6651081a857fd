// TDatosLic's fetch from the off-site copy (OffsiteFetch.h).
#include "maintenance/pass/TDatosLic.h"

namespace krv {

FetchOutcome TDatosLic::FetchFromOffsite(const FetchRequest& request) {
    (void)request;
    FetchOutcome outcome;
    outcome.failure = "the fetch from the off-site copy is not built yet";
    return outcome;
}

}  // namespace krv
