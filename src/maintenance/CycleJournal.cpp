#include "maintenance/CycleJournal.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

#include "app/KrvError.h"
#include "app/UniqueFd.h"
#include "maintenance/FileSwap.h"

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
    UniqueFd fd(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
    auto fail = [&](const std::string& what) {
        const std::string reason = std::strerror(errno);
        ::unlink(temporary.c_str());
        throw KrvError(what + ": " + reason);
    };
    if (!fd.valid()) {
        fail(temporary);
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

std::optional<JournalEntry> CycleJournal::Pending() const {
    std::ifstream in(path_, std::ios::binary);
    if (!in) {
        return std::nullopt;
    }
    std::stringstream content;
    content << in.rdbuf();
    const std::string text = content.str();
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
