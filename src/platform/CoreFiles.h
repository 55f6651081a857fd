// This process never leaves a core file behind: it holds the administrator password.
#pragma once

namespace krv {

// Turns core files off for this process and its children; nothing when the system
// refuses.
void DisableCoreFiles() noexcept;

}  // namespace krv
