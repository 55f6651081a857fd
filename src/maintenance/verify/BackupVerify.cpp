// The settings of the proofs and the choice of what to prove: see BackupVerify.h.
#include "maintenance/verify/BackupVerify.h"

#include <algorithm>
#include <cstdlib>

#include "platform/FileSystem.h"

namespace krv {

namespace {

constexpr std::int64_t kOncePerDaySeconds = 24 * 60 * 60;

// "HH:MM" or "HH" as minutes of the day; nothing otherwise.
std::optional<int> minutesOfDay(const std::string& text) {
    int hours = 0;
    int minutes = 0;
    std::size_t at = 0;
    const auto digits = [&](int& value) {
        const std::size_t begin = at;
        while (at < text.size() && at - begin < 2 && text[at] >= '0' && text[at] <= '9') {
            value = value * 10 + (text[at] - '0');
            ++at;
        }
        return at > begin;
    };
    if (!digits(hours)) {
        return std::nullopt;
    }
    if (at < text.size() && text[at] == ':') {
        ++at;
        if (!digits(minutes)) {
            return std::nullopt;
        }
    }
    if (at != text.size() || hours > 24 || minutes > 59 || (hours == 24 && minutes != 0)) {
        return std::nullopt;
    }
    return hours * 60 + minutes;
}

std::string trimmed(const char* value) {
    std::string text = value;
    const std::size_t begin = text.find_first_not_of(" \t");
    const std::size_t end = text.find_last_not_of(" \t");
    return begin == std::string::npos ? std::string() : text.substr(begin, end - begin + 1);
}

}  // namespace

bool VerifySettings::InWindow(const LocalDateTime& at) const {
    const int now = at.hour * 60 + at.minute;
    const int start = windowStart % (24 * 60);
    const int end = windowEnd % (24 * 60);
    if (start == end) {
        return true;
    }
    return start < end ? now >= start && now < end : now >= start || now < end;
}

std::string VerifySettings::ScratchFolder(const std::string& backupFolder) const {
    if (folder.empty()) {
        return backupFolder + kVerifyDefaultFolder;
    }
    return folder.back() == '/' ? folder : folder + "/";
}

VerifySettingsRead ReadVerifySettings() {
    VerifySettingsRead read;
    const auto refuse = [&read](const char* variable, const std::string& value, const char* why) {
        if (read.error.empty()) {
            read.error = std::string(variable) + "=" + value + ": " + why;
        }
    };
    if (const char* value = std::getenv(kVerifyBudgetVariable); value != nullptr && *value) {
        const std::string text = trimmed(value);
        char* end = nullptr;
        const long minutes = std::strtol(text.c_str(), &end, 10);
        if (text.empty() || *end != '\0' || text.front() == '-' || text.front() == '+' ||
            minutes < 0 || minutes > 24 * 60) {
            refuse(kVerifyBudgetVariable, value,
                   "se esperan minutos de 0 a 1440 (0: sin verificacion)");
        } else {
            read.settings.budget = std::chrono::minutes(minutes);
        }
    }
    if (const char* value = std::getenv(kVerifyHoursVariable); value != nullptr && *value) {
        const std::string text = trimmed(value);
        const std::size_t dash = text.find('-');
        const std::optional<int> start =
            dash == std::string::npos ? std::nullopt : minutesOfDay(text.substr(0, dash));
        const std::optional<int> end =
            dash == std::string::npos ? std::nullopt : minutesOfDay(text.substr(dash + 1));
        if (!start || !end) {
            refuse(
                kVerifyHoursVariable, value,
                "se espera una ventana HH:MM-HH:MM, como 22:00-06:00 (00:00-00:00: todo el dia)");
        } else {
            read.settings.windowStart = *start;
            read.settings.windowEnd = *end;
        }
    }
    if (const char* value = std::getenv(kVerifyFolderVariable); value != nullptr && *value) {
        const std::string text = trimmed(value);
        if (!IsFullPath(text) || text.find_first_of("\r\n\t") != std::string::npos) {
            refuse(kVerifyFolderVariable, value, "se espera la ruta completa de una carpeta");
        } else {
            read.settings.folder = text;
        }
    }
    if (const char* value = std::getenv(kVerifyFullVariable); value != nullptr && *value) {
        const std::string text = trimmed(value);
        if (text == "1" || text == "yes" || text == "true" || text == "si") {
            read.settings.fullValidation = true;
        } else if (text == "0" || text == "no" || text == "false") {
            read.settings.fullValidation = false;
        } else {
            refuse(kVerifyFullVariable, value, "se espera 1 (si) o 0 (no)");
        }
    }
    return read;
}

std::vector<VerifyCandidate> ChooseForVerify(std::vector<VerifyCandidate> candidates,
                                             std::int64_t nowSeconds) {
    std::vector<VerifyCandidate> chosen;
    for (VerifyCandidate& c : candidates) {
        if (c.backupFile.empty() || c.newestProved) {
            continue;
        }
        if (c.lastVerifySeconds && nowSeconds - *c.lastVerifySeconds < kOncePerDaySeconds) {
            continue;
        }
        chosen.push_back(std::move(c));
    }
    std::stable_sort(chosen.begin(), chosen.end(),
                     [](const VerifyCandidate& a, const VerifyCandidate& b) {
                         // Never proved (no value) before any proof; then the oldest proof.
                         const std::int64_t left = a.lastProofSeconds.value_or(-1);
                         const std::int64_t right = b.lastProofSeconds.value_or(-1);
                         return left < right;
                     });
    return chosen;
}

}  // namespace krv
