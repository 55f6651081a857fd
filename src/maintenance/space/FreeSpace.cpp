/*
 * Formats byte counts for the space guard's lines, and decides whether a server setting names this
 * machine by lowercasing, trimming and cutting any "/port" before comparing.
 */
#include "maintenance/space/FreeSpace.h"

#include <cctype>
#include <cstdio>

#include "base/ControlEscape.h"
#include "base/KrvError.h"

namespace krv {

std::string FormatBytes(std::uint64_t bytes) {
    if (bytes < 1024) {
        return std::to_string(bytes) + " B";
    }
    static const char* const kUnits[] = {"KiB", "MiB", "GiB", "TiB", "PiB"};
    double value = static_cast<double>(bytes) / 1024;
    int unit = 0;
    // Stops at unit 4 (PiB) so kUnits is never read past its end; 1536 bytes gives 1.5, printed
    // "1.5 KiB".
    while (value >= 1024 && unit < 4) {
        value /= 1024;
        ++unit;
    }
    char text[32];
    std::snprintf(text, sizeof text, "%.1f %s", value, kUnits[unit]);
    return text;
}

bool IsLocalServer(const std::string& server) {
    std::string host;
    for (char c : server) {
        host += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    const std::size_t begin = host.find_first_not_of(" \t");
    if (begin == std::string::npos) {
        return true;
    }
    // A blank setting already returned true; "  LocalHost/3050 " becomes "localhost" here and
    // below.
    host = host.substr(begin, host.find_last_not_of(" \t") + 1 - begin);
    if (const std::size_t port = host.find('/'); port != std::string::npos) {
        host.resize(port);
    }
    return host == "localhost" || host == "127.0.0.1" || host == "::1" || host.empty();
}

}  // namespace krv
