// The cycle's journal: a small file in the installation folder that exists from the
// first stop of the database service in a company's turn until the service runs again
// and the database is back online at its path. It is rewritten as the turn goes on, so
// that it always names every file the turn may have moved. If the program ends in
// between (killed, power lost), the next start finds it and puts everything back: the
// database at its path and online, the service running.
#pragma once

#include <optional>
#include <string>

namespace krv {

struct JournalEntry {
    std::string databasePath;
    std::string copyFile;
    std::string restoreFile;
    // While the database is backed up under another name: that name, and the identity
    // (FileIdentity) of the empty shut-down database that stands in for it at its path.
    std::string hiddenFile;
    std::string placeholderId;
};

class CycleJournal {
public:
    explicit CycleJournal(std::string path) : path_(std::move(path)) {}

    // Writes the entry (replacing the turn's former one) and makes it durable. Raises
    // KrvError.
    void Begin(const JournalEntry& entry);
    // Removes the journal; errors are ignored.
    void End() noexcept;
    // The entry left by a turn that did not end, if any. A journal that is a link, not a
    // regular file, not owned by root (or the running user) or writable by group or
    // others is not read: an empty entry, and `refusal` (when given) says why and how to
    // fix it.
    std::optional<JournalEntry> Pending(std::string* refusal = nullptr) const;

    const std::string& path() const { return path_; }

private:
    std::string path_;
};

}  // namespace krv
