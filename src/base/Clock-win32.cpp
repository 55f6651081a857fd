// The C runtime's reentrant local time, as Windows names it (its arguments the other way
// round).
#include <time.h>

#include "base/Clock.h"

namespace krv {

std::tm LocalTm(std::time_t seconds) {
    std::tm t{};
    localtime_s(&t, &seconds);
    return t;
}

}  // namespace krv
