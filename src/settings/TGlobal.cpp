// Settings reader and shared date and number routines.
#include "settings/TGlobal.h"

#include <optional>
#include <string_view>

#include "platform/FileSystem.h"
#include "settings/TextRoutines.h"

namespace krv {

namespace {

// What one read of the settings file found.
struct FileRead {
    bool serverSeen = false;
    std::string server;
    std::string adminPath;
    std::string backupFolder = SettingsText::kDefaultBackupFolder;
};

void takeLine(std::string_view rawLine, FileRead& read) {
    const std::string line = TrimBlanks(rawLine);
    const std::string upper = UpperAscii(line);
    auto valueOf = [&](std::string_view key) -> std::optional<std::string> {
        if (upper.compare(0, key.size(), key) != 0) {
            return std::nullopt;
        }
        // Values keep their letter case: file systems here are case-sensitive.
        return TrimBlanks(std::string_view(line).substr(key.size()));
    };
    if (auto server = valueOf(SettingsText::kKeyServer)) {
        // No server would form ":path", which the client library opens with its
        // embedded engine inside this process: no login check, files owned by root.
        read.server = server->empty() ? SettingsText::kLocalServer : *server;
        read.serverSeen = true;
    } else if (auto adminPath = valueOf(SettingsText::kKeyAdminPath)) {
        read.adminPath = *adminPath;
    } else if (auto backupFolder = valueOf(SettingsText::kKeyBackupFolder)) {
        read.backupFolder = *backupFolder;
    }
}

// Every line of the file's text; lines end in LF, CR LF or CR. The last line counts
// only when the whole file was read (`complete`).
FileRead readLines(const std::string& text, bool complete) {
    FileRead read;
    std::string pending;
    for (const char c : text) {
        if (c == '\n' || c == '\r') {
            // An empty line matches no key, so CR LF needs no special case.
            takeLine(pending, read);
            pending.clear();
        } else {
            pending += c;
        }
    }
    if (complete && !pending.empty()) {
        takeLine(pending, read);
    }
    return read;
}

}  // namespace

TGlobal::TGlobal(MessageBoxes& boxes, std::filesystem::path workDir)
    : boxes_(boxes), workDir_(std::move(workDir)) {}

InstallationSettings TGlobal::Settings() const {
    std::lock_guard lock(mutex_);
    return settings_;
}

bool TGlobal::folderTrusted() {
    // Whoever may write the folder can put a settings file, a spare copy (which root would
    // copy into place as its own), a batch file or a journal there.
    std::error_code noPath;
    const std::filesystem::path named = std::filesystem::absolute(workDir_, noPath);
    if (const std::string why = UntrustedFolderReason(workDir_.string(), named.string());
        !why.empty()) {
        boxes_.showError(SettingsText::kFolderRefused + why);
        return false;
    }
    return true;
}

std::string TGlobal::SettingsFileProblem() const {
    const std::filesystem::path file = workDir_ / SettingsText::kSettingsFile;
    std::error_code noPath;
    std::string folder = std::filesystem::absolute(workDir_, noPath).lexically_normal().string();
    while (folder.size() > 1 && (folder.back() == '/' || folder.back() == '\\') &&
           folder[folder.size() - 2] != ':') {
        folder.pop_back();
    }
    std::error_code ignored;
    if (!std::filesystem::exists(file, ignored)) {
        if (std::filesystem::exists(workDir_ / SettingsText::kSpareSettingsFile, ignored)) {
            return {};
        }
        return SettingsText::kConsoleNotFound + folder + SettingsText::kConsoleNotFoundWhy;
    }
    const std::string named = std::string(SettingsText::kSettingsFile) + " in " + folder;
    const CheckedFile content = ReadCheckedFile(file.string());
    if (!content.opened) {
        return SettingsText::kConsoleSettingsFile + named + SettingsText::kConsoleNotOpened;
    }
    if (!content.untrusted.empty()) {
        return {};  // the read's own box says why, and how to mend it
    }
    if (content.failed) {
        return SettingsText::kConsoleSettingsFile + named + SettingsText::kConsoleNotRead;
    }
    if (!readLines(content.text, true).serverSeen && Settings().AdminDatabase.empty()) {
        return SettingsText::kConsoleSettingsFile + named + SettingsText::kConsoleNoServer;
    }
    return {};
}

void TGlobal::ReadAdminSettings() {
    const std::filesystem::path file = workDir_ / SettingsText::kSettingsFile;
    if (!folderTrusted()) {
        return;
    }
    std::error_code ignored;
    if (!std::filesystem::exists(file, ignored)) {
        CopyNoReplace((workDir_ / SettingsText::kSpareSettingsFile).string(), file.string());
    }

    const CheckedFile content = ReadCheckedFile(file.string());
    if (!content.opened) {
        boxes_.showError(SettingsText::kFileNotFound);
        return;
    }
    // Like sshd's StrictModes: settings that someone else could have written (they name
    // the databases that root moves and the folder it writes) are not used.
    if (!content.untrusted.empty()) {
        boxes_.showError(SettingsText::kSettingsRefused + content.untrusted);
        return;
    }

    const bool failed = content.failed;
    const FileRead read = readLines(content.text, !failed);
    bool adminDatabaseEmpty = false;
    {
        std::lock_guard lock(mutex_);
        settings_.BackupFolder = read.backupFolder;
        if (read.serverSeen) {
            settings_.DatabaseServer = read.server;
            if (!failed) {
                settings_.AdminDatabase = read.server + ":" + read.adminPath;
            }
        }
        adminDatabaseEmpty = settings_.AdminDatabase.empty();
    }
    // The boxes are shown without holding the lock: they wait for the operator.
    if (failed) {
        boxes_.showError(SettingsText::kFileNotFound);
    } else if (adminDatabaseEmpty) {
        boxes_.showError(SettingsText::kBadParameters);
    }
}

std::string TGlobal::ZeroPad(long long number, int width) {
    if (width <= 0) {
        return {};
    }
    const std::string text =
        std::string(static_cast<std::size_t>(width), '0') + std::to_string(number);
    return text.substr(text.size() - static_cast<std::size_t>(width));
}

std::string TGlobal::DateToMDY(const LocalDateTime& date) {
    return ZeroPad(date.month, 2) + "/" + ZeroPad(date.day, 2) + "/" + ZeroPad(date.year, 4);
}

}  // namespace krv
