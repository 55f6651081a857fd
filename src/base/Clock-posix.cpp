// The C library's reentrant local time, as POSIX names it.
#include <time.h>

#include "base/Clock.h"

namespace krv {

std::tm LocalTm(std::time_t seconds) {
    std::tm t{};
    localtime_r(&seconds, &t);
    return t;
}

}  // namespace krv
