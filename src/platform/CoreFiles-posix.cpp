/*
 * Sets both the soft and the hard core file size limits to zero.
 */
#include "platform/CoreFiles.h"

#include <sys/resource.h>

namespace krv {

void DisableCoreFiles() noexcept {
    const struct rlimit noCore { 0, 0 };
    ::setrlimit(RLIMIT_CORE, &noCore);
}

}  // namespace krv
