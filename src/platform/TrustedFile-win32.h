// The Windows trust rule itself (TrustedFile-win32.cpp says it), on an owner and an access
// list as the system gives them, for the platform's Windows files and their tests.
#pragma once

#include "platform/TrustedFile.h"
#include "platform/Windows-win32.h"

namespace krv {

FileTrust TrustOfAccess(PSID owner, PACL dacl, bool folder);

}  // namespace krv
