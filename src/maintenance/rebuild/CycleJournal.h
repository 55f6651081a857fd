// The cycle's journal: a small file in the installation folder that exists from the
// first stop of the database service in a company's turn until the service runs again
// and the database is back online at its path. It is rewritten as the turn goes on, so
// that it always names every file the turn may have moved. If the program ends in
// between (killed, power lost), the next start finds it and puts everything back: the
// database at its path and online, the service running.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace krv {

struct JournalEntry {
    std::string databasePath;
    std::string copyFile;
    std::string restoreFile;
    // While the database is backed up under another name: that name, and the identity
    // (FileIdentity) of the empty shut-down database that stands in for it at its path.
    std::string hiddenFile;
    std::string placeholderId;
    // A swap in place (InPlaceSwap.h): the former database is kept under the copy name
    // online, for the operator to fetch what was written after the backup, so whoever
    // puts the swap right brings it online there too. A rebuild's copy stays shut down.
    bool copyOnline = false;
};

class CycleJournal {
public:
    explicit CycleJournal(std::string path) : path_(std::move(path)) {}

    // Writes the entry (replacing the turn's former one) and makes it durable. Raises
    // KrvError.
    void Begin(const JournalEntry& entry) const;
    // Removes the journal; errors are ignored.
    void End() const noexcept;
    // The entry left by a turn that did not end, if any. A journal that is a link, not a
    // regular file, not owned by root (or the running user) or writable by group or
    // others is not read: an empty entry, and `refusal` (when given) says why and how to
    // fix it.
    std::optional<JournalEntry> Pending(std::string* refusal = nullptr) const;

    const std::string& path() const { return path_; }

private:
    std::string path_;
};

// The journals of an installation folder: one for each database whose turn is under way
// or was cut short ("krvbackup-ciclo-<id>.journal", the id taken from the database's
// path), so that a turn that cannot be put right keeps its own database from being
// rebuilt and no other; and "krvbackup-ciclo.journal", the single journal of an earlier
// version, which is still read and put right.
class CycleJournals {
public:
    explicit CycleJournals(std::string folder);

    struct Pending {
        std::string path;
        // Its entry; no database path when it is not believed or names none.
        JournalEntry entry;
        // Why it is not believed, and how to fix it; "" when it is.
        std::string refusal;
        // The single journal of an earlier version, which may name any database.
        bool shared = false;
    };

    // The journal of a turn on the database (the path the turn works on).
    CycleJournal forDatabase(const std::string& databasePath) const;
    // Every journal left in the folder, in name order.
    std::vector<Pending> pending() const;
    // The journal that keeps the database from being rebuilt, if any: its own, whatever
    // it says; one that names it; or the shared one when it cannot be believed or names
    // no database.
    std::optional<Pending> blocking(const std::string& databasePath) const;

    const std::string& folder() const { return folder_; }

private:
    std::string folder_;
};

}  // namespace krv
