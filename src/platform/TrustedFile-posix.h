// The trust of a file from what the system says of it, for the platform's POSIX files.
#pragma once

#include <sys/stat.h>

#include "platform/TrustedFile.h"

namespace krv {

FileTrust TrustOf(const struct stat& info);

// The mode of a file made for the readers.
mode_t ModeFor(FileReaders readers);

}  // namespace krv
