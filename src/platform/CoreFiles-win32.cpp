// Windows' counterpart of a core file is a crash dump written by Windows Error Reporting
// and the error box that waits for an answer; both are turned off for this process and,
// by inheritance of the error mode, its children.
#include "platform/CoreFiles.h"
#include "platform/Windows-win32.h"

namespace krv {

void DisableCoreFiles() noexcept {
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
}

}  // namespace krv
