// The free-space guard of the passes: how much room a volume must keep free (the
// reserve, KRV_FREE_RESERVE), what a volume has free, and whether the database server's
// files are on this machine at all. Nothing here decides what a shortage stops; the
// passes and the check do.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/VolumeSpace.h"
#include "settings/EnvironmentSettings.h"

namespace krv {

// A size as people read it: "512 B", "1.5 KiB", "12.0 MiB", "3.2 GiB", "1.0 TiB".
std::string FormatBytes(std::uint64_t bytes);

// True when the database server named in the settings ("SERVIDOR=") is this machine, so
// that its files are this machine's files: empty, "localhost", "127.0.0.1" or "::1", in any
// letter case and with or without a "/port" after it.
bool IsLocalServer(const std::string& server);

}  // namespace krv
