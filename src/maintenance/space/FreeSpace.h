// The free-space guard of the passes: how much room a volume must keep free (the
// reserve, KRV_FREE_RESERVE), what a volume has free, and whether the database server's
// files are on this machine at all. Nothing here decides what a shortage stops; the
// passes and the check do.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/VolumeSpace.h"

namespace krv {

// The room a volume keeps free beyond what a pass writes on it: a share of the volume
// ("10%") or a size ("5G", "500M", "64K", "1048576"; powers of 1024).
class FreeReserve {
public:
    // Raises KrvError naming the value and the forms it may take.
    static FreeReserve Parse(const std::string& text);
    // KRV_FREE_RESERVE when set, else kDefault. Raises KrvError for a value it cannot read.
    static FreeReserve Configured();
    static constexpr const char* kDefault = "10%";
    static constexpr const char* kVariable = "KRV_FREE_RESERVE";

    // The bytes to keep free on a volume of that size.
    std::uint64_t BytesOf(std::uint64_t volumeBytes) const;
    const std::string& text() const { return text_; }

private:
    bool percent_ = true;
    std::uint64_t amount_ = 10;  // percent, or bytes
    std::string text_;
};

// A size as people read it: "512 B", "1.5 KiB", "12.0 MiB", "3.2 GiB", "1.0 TiB".
std::string FormatBytes(std::uint64_t bytes);

// True when the database server named in the settings ("SERVIDOR=") is this machine, so
// that its files are this machine's files: empty, "localhost", "127.0.0.1" or "::1", in any
// letter case and with or without a "/port" after it.
bool IsLocalServer(const std::string& server);

}  // namespace krv
