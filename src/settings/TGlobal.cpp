// Settings reader and shared date and number routines.
#include "settings/TGlobal.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <string_view>

#include "platform/TrustedFile.h"
#include "platform/UniqueFd.h"
#include "settings/TextRoutines.h"

namespace krv {

namespace {

bool writeAll(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

// Copies source to target without ever replacing an existing target: the copy is
// written to a temporary file that is then linked in under the target's name.
bool copyNoReplace(const std::filesystem::path& source, const std::filesystem::path& target) {
    UniqueFd in(::open(source.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat info {};
    if (!in.valid() || ::fstat(in.get(), &info) != 0 || !S_ISREG(info.st_mode)) {
        return false;
    }
    // A spare copy that others could have written is not made the settings.
    if (!UntrustedReason(in.get(), source.string()).empty()) {
        return false;
    }
    std::string tempName = (target.parent_path() / ("." + target.filename().string() + ".XXXXXX"));
    UniqueFd out(::mkostemp(tempName.data(), O_CLOEXEC));
    if (!out.valid()) {
        return false;
    }
    bool copied = true;
    char buffer[8192];
    for (;;) {
        const ssize_t n = ::read(in.get(), buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0 || (n > 0 && !writeAll(out.get(), buffer, static_cast<std::size_t>(n)))) {
            copied = false;
            break;
        }
        if (n == 0) {
            break;
        }
    }
    ::fchmod(out.get(), info.st_mode & 0777);
    if (::close(out.release()) != 0) {
        copied = false;
    }
    bool placed = false;
    if (copied) {
        placed = ::link(tempName.c_str(), target.c_str()) == 0;
    }
    ::unlink(tempName.c_str());
    return placed;
}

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
    if (auto value = valueOf(SettingsText::kKeyServer)) {
        // No server would form ":path", which the client library opens with its
        // embedded engine inside this process: no login check, files owned by root.
        read.server = value->empty() ? SettingsText::kLocalServer : *value;
        read.serverSeen = true;
    } else if (auto value = valueOf(SettingsText::kKeyAdminPath)) {
        read.adminPath = *value;
    } else if (auto value = valueOf(SettingsText::kKeyBackupFolder)) {
        read.backupFolder = *value;
    }
}

}  // namespace

TGlobal::TGlobal(MessageBoxes& boxes, std::filesystem::path workDir)
    : boxes_(boxes), workDir_(std::move(workDir)) {}

InstallationSettings TGlobal::Settings() const {
    std::lock_guard lock(mutex_);
    return settings_;
}

void TGlobal::ReadAdminSettings() {
    const std::filesystem::path file = workDir_ / SettingsText::kSettingsFile;
    // The folder first: whoever may write it can put a settings file, a spare copy (which
    // root would copy into place as its own), a batch file or a journal there.
    {
        UniqueFd folder(::open(workDir_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (folder.valid()) {
            std::error_code noPath;
            const std::filesystem::path named = std::filesystem::absolute(workDir_, noPath);
            if (const std::string why = UntrustedReason(folder.get(), named.string());
                !why.empty()) {
                boxes_.showError(SettingsText::kFolderRefused + why);
                return;
            }
        }
    }
    std::error_code ignored;
    if (!std::filesystem::exists(file, ignored)) {
        copyNoReplace(workDir_ / SettingsText::kSpareSettingsFile, file);
    }

    UniqueFd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd.valid()) {
        boxes_.showError(SettingsText::kFileNotFound);
        return;
    }
    // Like sshd's StrictModes: settings that someone else could have written (they name
    // the databases that root moves and the folder it writes) are not used.
    if (const std::string why = UntrustedReason(fd.get(), file.string()); !why.empty()) {
        boxes_.showError(SettingsText::kSettingsRefused + why);
        return;
    }

    FileRead read;
    bool failed = false;
    std::string pending;
    char buffer[8192];
    for (;;) {
        const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            failed = true;
            break;
        }
        if (n == 0) {
            break;
        }
        // Lines end in LF, CR LF or CR.
        for (ssize_t i = 0; i < n; ++i) {
            const char c = buffer[i];
            if (c == '\n' || c == '\r') {
                // An empty line matches no key, so CR LF needs no special case.
                takeLine(pending, read);
                pending.clear();
            } else {
                pending += c;
            }
        }
    }
    if (!failed && !pending.empty()) {
        takeLine(pending, read);
    }
    if (::close(fd.release()) != 0) {
        failed = true;
    }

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
