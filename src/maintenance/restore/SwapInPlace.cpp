// TDatosLic's in-place swap (InPlaceSwap.h).
#include "maintenance/pass/TDatosLic.h"

namespace krv {

InPlaceOutcome TDatosLic::SwapInPlace(const InPlaceFiles& files) {
    (void)files;
    InPlaceOutcome outcome;
    outcome.failure = "the swap in place is not built yet";
    return outcome;
}

}  // namespace krv
