/*
 * Stores, for each database, the journal of a rebuild turn and reads back what a cut-short turn
 * left behind. Each database gets its own file, named from a hash of its path. Begin writes the
 * entry as NUL-terminated fields and replaces the whole file at once, End deletes it, and Pending
 * parses it back, accepting the shorter entries of earlier versions. CycleJournals lists the
 * folder in name order and reads each journal, and blocking picks the one that keeps a given
 * database from being rebuilt.
 */
#include "maintenance/rebuild/CycleJournal.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string_view>

#include "base/KrvError.h"
#include "platform/AtomicFile.h"
#include "platform/FileSystem.h"

namespace krv {

namespace {
// Fields are separated by NUL bytes, which no path holds.
constexpr char kSeparator = '\0';

// The shared journal of the earlier version is exactly prefix plus suffix, with no id between
// them.
constexpr std::string_view kPrefix = "krvbackup-ciclo";
constexpr std::string_view kSuffix = ".journal";

// 64-bit FNV-1a of the path, in 16 hexadecimal digits: a name that tells databases apart.
std::string idOf(const std::string& path) {
    std::uint64_t hash = 14695981039346656037ULL;
    for (const char c : path) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 1099511628211ULL;
    }
    // 16 hex digits plus the terminating NUL fill 17 bytes. %016llx zero-pads, so every id is
    // exactly 16 characters long.
    char id[17];
    std::snprintf(id, sizeof id, "%016llx", static_cast<unsigned long long>(hash));
    return id;
}

bool isJournalName(const std::string& name) {
    // This accepts the shared name exactly, or the prefix followed by '-', anything, and the
    // suffix. "krvbackup-ciclox.journal" is rejected. The id itself is not checked.
    return name.size() >= kPrefix.size() + kSuffix.size() && name.starts_with(kPrefix) &&
           name.ends_with(kSuffix) &&
           (name.size() == kPrefix.size() + kSuffix.size() || name[kPrefix.size()] == '-');
}
}  // namespace

CycleJournals::CycleJournals(std::string folder) : folder_(std::move(folder)) {
    // A trailing slash is added so that names can be appended directly. An empty folder becomes
    // "/".
    if (folder_.empty() || folder_.back() != '/') {
        folder_ += '/';
    }
}

CycleJournal CycleJournals::forDatabase(const std::string& databasePath) const {
    return CycleJournal(folder_ + std::string(kPrefix) + "-" + idOf(databasePath) +
                        std::string(kSuffix));
}

std::vector<CycleJournals::Pending> CycleJournals::pending() const {
    bool read = false;
    std::vector<std::string> names = FolderEntryNames(folder_, read);
    // In byte order '-' sorts before '.', so per-database journals come before the shared one.
    std::sort(names.begin(), names.end());
    std::vector<Pending> journals;
    for (const std::string& name : names) {
        if (!isJournalName(name)) {
            continue;
        }
        Pending pending;
        pending.path = folder_ + name;
        pending.shared = name.size() == kPrefix.size() + kSuffix.size();
        // A refused journal still yields an entry, with refusal filled in, so it is listed and
        // keeps blocking.
        const std::optional<JournalEntry> entry =
            CycleJournal(pending.path).Pending(&pending.refusal);
        if (!entry) {
            continue;  // gone meanwhile, or cut short before it named a database
        }
        pending.entry = *entry;
        journals.push_back(std::move(pending));
    }
    return journals;
}

std::optional<CycleJournals::Pending> CycleJournals::blocking(
    const std::string& databasePath) const {
    const std::string own = forDatabase(databasePath).path();
    for (Pending& pending : this->pending()) {
        const bool unknown = !pending.refusal.empty() || pending.entry.databasePath.empty();
        // Its own journal blocks whatever it says. A believed shared journal blocks only when it
        // names this database.
        if (pending.path == own || pending.entry.databasePath == databasePath ||
            (pending.shared && unknown)) {
            // The first match in name order is returned.
            return std::move(pending);
        }
    }
    return std::nullopt;
}

// Every field, the last one included, is followed by a separator. copyOnline is written as "S" or
// as an empty field.
void CycleJournal::Begin(const JournalEntry& entry) const {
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
    content += entry.copyOnline ? "S" : "";
    content += kSeparator;

    ReplaceThroughTemporary(path_, content, FileReaders::Owner);
}

void CycleJournal::End() const noexcept {
    std::string ignored;
    // A failure to remove is discarded. The folder is synced so that the removal survives a power
    // loss.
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
        // An empty entry rather than nullopt, so that callers treat the journal as pending.
        return JournalEntry{};
    }
    const std::string& text = file.text;
    JournalEntry entry;
    std::string copyOnline;
    // A journal of an earlier version has the first three or five fields only.
    std::string* fields[] = {&entry.databasePath, &entry.copyFile,      &entry.restoreFile,
                             &entry.hiddenFile,   &entry.placeholderId, &copyOnline};
    // Each field takes the text up to the next separator. At the first missing separator parsing
    // stops and the later fields stay empty. For example, "db\0copy\0restore\0" leaves hiddenFile,
    // placeholderId and copyOnline empty.
    std::size_t start = 0;
    for (std::string* field : fields) {
        const std::size_t end = text.find(kSeparator, start);
        if (end == std::string::npos) {
            // Cut short while written: the rename makes this impossible, but an entry
            // without a database path cannot be acted on.
            if (entry.databasePath.empty()) {
                // Without even one separator there is no database path. The journal is then
                // reported as absent, and pending() skips it.
                return std::nullopt;
            }
            break;
        }
        *field = text.substr(start, end - start);
        start = end + 1;
    }
    // Only the exact text "S" sets the flag, so older journals without this field read as false.
    entry.copyOnline = copyOnline == "S";
    return entry;
}

}  // namespace krv
