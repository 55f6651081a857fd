// Putting right what a cycle turn has moved: after every turn that did not swap, after a
// turn cut short by an error, and at start-up after a turn that a kill or a power cut
// interrupted. The journal names the files; the file system and the database's header
// say how far the turn got. Nothing is moved on the word of a journal that someone else
// could have written, or that names anything but a company's database and this
// program's names for it (JournalCheck.h).
#pragma once

#include <string>
#include <vector>

#include "maintenance/rebuild/CycleHost.h"
#include "maintenance/rebuild/CycleJournal.h"

namespace krv {

class CycleRecovery {
public:
    explicit CycleRecovery(RecoveryHost& host) : host_(host) {}
    // How often a start that fails is tried.
    static constexpr int kStartAttempts = 3;

    // Puts right every turn whose journal is still there (start-up, or the preparation
    // of a pass). Says so in both logs. True when nothing is left to put right; otherwise
    // each journal not put right stays and its database is not rebuilt.
    bool recover();
    // Puts everything the journal's entry names back as it was: the database at its path
    // (from under the freeze's name, or from the copy name when the swap was cut short)
    // and online, the service running, a restore file that was not swapped in removed.
    // The journal ends when all of that holds; true then. The empty stand-in of the
    // freeze is never taken for the database: while it holds the path, the journal stays
    // and both logs say where the database is. `touched` false: the turn had neither shut
    // the database down nor moved a file, so nothing is brought online and the journal
    // ends whatever became of the service. The journal of a swap in place (copyOnline)
    // also has the former database under the copy name brought online.
    bool putBack(const CycleJournal& journal, const JournalEntry& entry, bool atStartUp,
                 bool touched = true);

private:
    // Starts the service and does not give up early: a stop or start still under way is
    // waited for, a start that fails is tried again. The last state text.
    std::string startServiceSurely();
    // The ARCHIVO values of the register. Raises KrvError.
    std::vector<std::string> registerDatabasePaths();
    // "" when a journal found at start-up may be acted on (see JournalCheck.h); the
    // service is started first when the register cannot be read.
    std::string checkJournalContent(const JournalEntry& entry);
    bool recoverOne(const CycleJournals::Pending& pending);
    // The database back at its path: from under the freeze's name, or from the copy name
    // when the swap was cut short. Each move is a line.
    void putFilesBack(const JournalEntry& entry, std::vector<std::string>& lines);
    // The database at its path online again; false (and a line) when it stays shut down.
    bool bringOnline(const std::string& path, std::vector<std::string>& lines);
    // The former database of a swap in place online under the copy name, when the copy
    // is there and shut down; a line says so, or that it stays shut down.
    void bringCopyOnline(const JournalEntry& entry, std::vector<std::string>& lines);
    // Removes the restore file the journal names unless it is the database itself.
    void removeRestoreFile(const JournalEntry& entry, std::vector<std::string>& lines);
    // Writes the lines to both logs (the run log opened for them if need be).
    void writeBothLogs(const std::vector<std::string>& lines);

    RecoveryHost& host_;
};

}  // namespace krv
