#include "maintenance/CycleJournal.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "base/KrvError.h"
#include "maintenance/FileSwap.h"
#include "platform/TrustedFile.h"
#include "platform/UniqueFd.h"

namespace krv {

namespace {
// Fields are separated by NUL bytes, which no path holds.
constexpr char kSeparator = '\0';
}  // namespace

void CycleJournal::Begin(const JournalEntry& entry) {
    std::string content = entry.databasePath;
    content += kSeparator;
    content += entry.copyFile;
    content += kSeparator;
    content += entry.restoreFile;
    content += kSeparator;
    content += entry.hiddenFile;
    content += kSeparator;
    content += entry.placeholderId;
    content += kSeparator;

    const std::string temporary = path_ + ".tmp";
    auto fail = [&](const std::string& what) {
        const std::string reason = std::strerror(errno);
        ::unlink(temporary.c_str());
        throw KrvError(what + ": " + reason);
    };
    // A new file of our own, never through whatever was left or planted at the name (the
    // rename below then replaces a link at the journal's name, not its target).
    ::unlink(temporary.c_str());
    UniqueFd fd;
    try {
        fd = OpenNoFollow(temporary, O_WRONLY | O_CREAT | O_EXCL, 0600);
    } catch (const IoError& e) {
        throw KrvError(e.what());
    }
    if (::write(fd.get(), content.data(), content.size()) != static_cast<ssize_t>(content.size()) ||
        ::fsync(fd.get()) != 0) {
        fail(temporary);
    }
    if (::close(fd.release()) != 0) {
        fail(temporary);
    }
    if (::rename(temporary.c_str(), path_.c_str()) != 0) {
        fail(path_);
    }
    SyncFolderOf(path_);
}

void CycleJournal::End() noexcept {
    ::unlink(path_.c_str());
    SyncFolderOf(path_);
}

std::optional<JournalEntry> CycleJournal::Pending(std::string* refusal) const {
    struct stat there {};
    if (::lstat(path_.c_str(), &there) != 0 && errno == ENOENT) {
        return std::nullopt;
    }
    UniqueFd fd;
    std::string why;
    try {
        fd = OpenNoFollow(path_, O_RDONLY);
        why = UntrustedReason(fd.get(), path_);
    } catch (const IoError& e) {
        why = e.what();
    }
    if (!why.empty()) {
        // Something is there, so rebuilds wait; but nothing it says is believed.
        if (refusal != nullptr) {
            *refusal = why;
        }
        return JournalEntry{};
    }
    std::string text;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            break;
        }
        text.append(buffer, static_cast<std::size_t>(n));
    }
    JournalEntry entry;
    // A journal of an earlier version has the first three fields only.
    std::string* fields[] = {&entry.databasePath, &entry.copyFile, &entry.restoreFile,
                             &entry.hiddenFile, &entry.placeholderId};
    std::size_t start = 0;
    for (std::string* field : fields) {
        const std::size_t end = text.find(kSeparator, start);
        if (end == std::string::npos) {
            // Cut short while written: the rename makes this impossible, but an entry
            // without a database path cannot be acted on.
            return entry.databasePath.empty() ? std::nullopt : std::optional(entry);
        }
        *field = text.substr(start, end - start);
        start = end + 1;
    }
    return entry;
}

}  // namespace krv
