// The trust of a file from what the system says of it, for the platform's POSIX files.
#pragma once

#include <sys/stat.h>

#include "platform/TrustedFile.h"

namespace krv {

FileTrust TrustOf(const struct stat& info);

}  // namespace krv
