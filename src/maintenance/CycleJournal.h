// The cycle's journal: a small file in the installation folder that exists from the
// first stop of the database service in a company's turn to the end of that turn. If
// the program ends in between (killed, power lost), the next pass finds it, puts the
// former database back at its path when the swap was cut short, and starts the service.
#pragma once

#include <optional>
#include <string>

namespace krv {

struct JournalEntry {
    std::string databasePath;
    std::string copyFile;
    std::string restoreFile;
};

class CycleJournal {
public:
    explicit CycleJournal(std::string path) : path_(std::move(path)) {}

    // Writes the entry (replacing a former one) and makes it durable. Raises KrvError.
    void Begin(const JournalEntry& entry);
    // Removes the journal; errors are ignored.
    void End() noexcept;
    // The entry left by a turn that did not end, if any.
    std::optional<JournalEntry> Pending() const;

    const std::string& path() const { return path_; }

private:
    std::string path_;
};

}  // namespace krv
