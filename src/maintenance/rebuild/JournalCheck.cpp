// The journal's content against the register and the cycle's names: see JournalCheck.h.
#include "maintenance/rebuild/JournalCheck.h"

#include <algorithm>
#include <cctype>

#include "maintenance/pass/BackupNames.h"

namespace krv {

namespace {

constexpr std::size_t kStampLength = 13;  // yyyymmdd-HHmm

bool allDigits(const std::string& text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
        return std::isdigit(static_cast<unsigned char>(c)) != 0;
    });
}

// The moment of a "yyyymmdd-HHmm" stamp, if it is one.
std::optional<LocalDateTime> stampMoment(const std::string& stamp) {
    if (stamp.size() != kStampLength || stamp[8] != '-' || !allDigits(stamp.substr(0, 8)) ||
        !allDigits(stamp.substr(9))) {
        return std::nullopt;
    }
    LocalDateTime at;
    at.year = std::stoi(stamp.substr(0, 4));
    at.month = std::stoi(stamp.substr(4, 2));
    at.day = std::stoi(stamp.substr(6, 2));
    at.hour = std::stoi(stamp.substr(9, 2));
    at.minute = std::stoi(stamp.substr(11, 2));
    return at;
}

// True when `file` is the name that `pick` takes from the rebuild names of the database
// for the stamp that `file` carries (every cycle name ends in "-yyyymmdd-HHmm.GDB").
bool isOwnName(const std::string& databasePath, const std::string& file,
               std::string BackupNames::RebuildNames::*pick) {
    const std::size_t suffix = kStampLength + 4;  // the stamp and ".GDB"
    if (file.size() < suffix) {
        return false;
    }
    const std::optional<LocalDateTime> at =
        stampMoment(file.substr(file.size() - suffix, kStampLength));
    if (!at) {
        return false;
    }
    const std::optional<BackupNames::RebuildNames> names =
        BackupNames::RebuildFiles(databasePath, *at);
    return names && (*names).*pick == file;
}

}  // namespace

std::string JournalContentProblem(const JournalEntry& entry,
                                  const std::vector<std::string>& registerPaths) {
    if (entry.databasePath.empty()) {
        return JournalText::kNoDatabase;
    }
    if (std::find(registerPaths.begin(), registerPaths.end(), entry.databasePath) ==
        registerPaths.end()) {
        return JournalText::kNotInRegister + entry.databasePath;
    }
    const std::pair<const std::string*, std::string BackupNames::RebuildNames::*> files[] = {
        {&entry.copyFile, &BackupNames::RebuildNames::copyFile},
        {&entry.restoreFile, &BackupNames::RebuildNames::restoreFile},
        {&entry.hiddenFile, &BackupNames::RebuildNames::hiddenFile},
    };
    for (const auto& [file, pick] : files) {
        if (!file->empty() && !isOwnName(entry.databasePath, *file, pick)) {
            return JournalText::kForeignName + *file;
        }
    }
    return "";
}

}  // namespace krv
