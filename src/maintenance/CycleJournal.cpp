#include "maintenance/CycleJournal.h"

#include "base/KrvError.h"
#include "platform/AtomicFile.h"
#include "platform/FileSystem.h"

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

    ReplaceThroughTemporary(path_, content, 0600);
}

void CycleJournal::End() noexcept {
    std::string ignored;
    RemoveFile(path_, ignored);
    SyncFolderOf(path_);
}

std::optional<JournalEntry> CycleJournal::Pending(std::string* refusal) const {
    BelievedFile file = ReadBelievedFile(path_);
    if (file.missing) {
        return std::nullopt;
    }
    if (!file.refusal.empty()) {
        // Something is there, so rebuilds wait; but nothing it says is believed.
        if (refusal != nullptr) {
            *refusal = file.refusal;
        }
        return JournalEntry{};
    }
    const std::string& text = file.text;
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
