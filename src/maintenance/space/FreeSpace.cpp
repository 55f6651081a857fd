#include "maintenance/space/FreeSpace.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <limits>

#include "base/KrvError.h"
#include "logs/LogEscape.h"

namespace krv {

namespace {
constexpr const char* kForms =
    ": a share of the volume (\"10%\") or a size (\"5G\", \"500M\", \"64K\", a number of bytes)";
}  // namespace

FreeReserve FreeReserve::Parse(const std::string& text) {
    const auto refuse = [&text] {
        return KrvError(std::string(kVariable) + "=" + EscapeControls(text) + " is not valid" +
                        kForms);
    };
    std::size_t digits = 0;
    while (digits < text.size() && std::isdigit(static_cast<unsigned char>(text[digits]))) {
        ++digits;
    }
    if (digits == 0 || digits > 15) {
        throw refuse();
    }
    const std::uint64_t number = std::strtoull(text.substr(0, digits).c_str(), nullptr, 10);
    const std::string unit = text.substr(digits);
    FreeReserve reserve;
    reserve.text_ = text;
    if (unit == "%") {
        if (number > 100) {
            throw refuse();
        }
        reserve.percent_ = true;
        reserve.amount_ = number;
        return reserve;
    }
    int shift = 0;
    if (unit.empty() || unit == "B") {
        shift = 0;
    } else if (unit == "K" || unit == "k") {
        shift = 10;
    } else if (unit == "M") {
        shift = 20;
    } else if (unit == "G") {
        shift = 30;
    } else if (unit == "T") {
        shift = 40;
    } else {
        throw refuse();
    }
    if (number > (std::numeric_limits<std::uint64_t>::max() >> (shift + 1))) {
        throw refuse();
    }
    reserve.percent_ = false;
    reserve.amount_ = number << shift;
    return reserve;
}

FreeReserve FreeReserve::Configured() {
    const char* value = std::getenv(kVariable);
    return Parse(value != nullptr ? value : kDefault);
}

std::uint64_t FreeReserve::BytesOf(std::uint64_t volumeBytes) const {
    if (!percent_) {
        return amount_;
    }
    // Rounded up: a reserve of a share is never less than that share.
    return volumeBytes / 100 * amount_ + (volumeBytes % 100 * amount_ + 99) / 100;
}

std::string FormatBytes(std::uint64_t bytes) {
    if (bytes < 1024) {
        return std::to_string(bytes) + " B";
    }
    static const char* const kUnits[] = {"KiB", "MiB", "GiB", "TiB", "PiB"};
    double value = static_cast<double>(bytes) / 1024;
    int unit = 0;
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
    host = host.substr(begin, host.find_last_not_of(" \t") + 1 - begin);
    if (const std::size_t port = host.find('/'); port != std::string::npos) {
        host.resize(port);
    }
    return host == "localhost" || host == "127.0.0.1" || host == "::1" || host.empty();
}

}  // namespace krv
