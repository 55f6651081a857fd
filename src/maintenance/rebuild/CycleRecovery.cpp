#include "maintenance/rebuild/CycleRecovery.h"

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "base/ControlEscape.h"
#include "maintenance/pass/MaintenanceSql.h"
#include "maintenance/rebuild/CompanyDatabase.h"
#include "maintenance/rebuild/CycleText.h"
#include "maintenance/rebuild/JournalCheck.h"
#include "platform/FileSystem.h"
#include "platform/InstallationLock.h"
#include "server/ControlServicios.h"
#include "server/ServiceManager.h"

namespace krv {

namespace {
// Pauses between starts of the service: while a stop or start is still under way, and
// after a start that failed.
constexpr std::uint32_t kPendingPollMs = 2000;
constexpr std::uint32_t kFailedStartPauseMs = 5000;
// How long a stop or start command that a killed instance left running is waited for.
constexpr std::chrono::seconds kStrayCommandLimit{90};
}  // namespace

std::string CycleRecovery::startServiceSurely() {
    const auto deadline = std::chrono::steady_clock::now() + host_.serviceSettleLimit();
    int failedStarts = 0;
    for (;;) {
        const std::string state = host_.startService();
        if (state == ServiceText::kRunning) {
            return state;
        }
        if (state == ServiceText::kStopPending || state == ServiceText::kStartPending) {
            // A stop that outlasted its wait is still under way: the service can be
            // started only once it has ended. Waited for as long as the init system
            // itself may take, and more.
            if (std::chrono::steady_clock::now() >= deadline) {
                return state;
            }
            host_.pauseBetweenStarts(kPendingPollMs);
            continue;
        }
        if (state == ServiceText::kOpenError || ++failedStarts >= kStartAttempts) {
            return state;
        }
        host_.pauseBetweenStarts(kFailedStartPauseMs);
    }
}

bool CycleRecovery::recover() {
    bool resolved = true;
    for (const CycleJournals::Pending& pending : host_.journals().pending()) {
        resolved = recoverOne(pending) && resolved;
    }
    return resolved;
}

bool CycleRecovery::recoverOne(const CycleJournals::Pending& pending) {
    // Nothing is moved on the word of a journal that someone else could have written, or
    // that names anything but a company's database and this program's names for it.
    std::string refusal = pending.refusal;
    if (refusal.empty()) {
        refusal = checkJournalContent(pending.entry);
    }
    if (!refusal.empty()) {
        writeBothLogs(
            {CycleText::kJournalRefused + refusal, CycleText::kUnresolvedJournal + pending.path});
        return false;
    }
    return putBack(CycleJournal(pending.path), pending.entry, true);
}

std::vector<std::string> CycleRecovery::registerDatabasePaths() {
    std::vector<std::string> paths;
    for (const auto& row : host_.readRegister(MaintenanceSql::kRegisterDatabasePaths).rows) {
        paths.push_back(row.at(0).AsString());
        // A turn works on the file an ARCHIVO leads to through its links.
        std::string error;
        if (const std::optional<std::string> real = ResolveLinks(paths.back(), error);
            real && *real != paths.back()) {
            paths.push_back(*real);
        }
    }
    return paths;
}

std::string CycleRecovery::checkJournalContent(const JournalEntry& entry) {
    std::vector<std::string> paths;
    try {
        paths = registerDatabasePaths();
    } catch (const std::exception&) {
        // A turn cut short may have left the service stopped, and the register is on
        // it. Starting the service moves nothing.
        WaitForStrayServiceCommands(host_.serviceName(), kStrayCommandLimit);
        startServiceSurely();
        try {
            paths = registerDatabasePaths();
        } catch (const std::exception& e) {
            return CycleText::kRegisterUnreadable + std::string(e.what());
        }
    }
    return JournalContentProblem(entry, paths);
}

void CycleRecovery::putFilesBack(const JournalEntry& entry, std::vector<std::string>& lines) {
    std::string error;
    const std::string& path = entry.databasePath;
    // The database from under the freeze's name: the stand-in at its path is exchanged
    // back, then deleted (it is the empty database this turn made, known by identity).
    if (!entry.hiddenFile.empty() && !entry.placeholderId.empty()) {
        // An exchange made of renames (Windows) and cut between them: first both names
        // hold a file again, as before the exchange or after it.
        if (!RepairCutExchange(path, entry.hiddenFile, entry.placeholderId, error)) {
            lines.push_back(CycleText::kOriginalMoved + ExchangeTemporaryName(entry.hiddenFile) +
                            " (" + error + ")");
        }
        if (FileIdentity(path) == entry.placeholderId && PathExists(entry.hiddenFile)) {
            if (ExchangeFiles(path, entry.hiddenFile, error)) {
                SyncFolderOf(path);
                lines.push_back(CycleText::kRecovered + path + " <- " + entry.hiddenFile);
            } else {
                lines.push_back(CycleText::kOriginalMoved + entry.hiddenFile + " (" + error + ")");
            }
        }
        if (FileIdentity(entry.hiddenFile) == entry.placeholderId) {
            if (RemoveFile(entry.hiddenFile, error)) {
                SyncFolderOf(path);
            }
        }
    }
    // The stand-in made but its identity not yet journaled: it has not been exchanged
    // (that comes after), so the database is at its path and the file under the private
    // name is the empty stand-in, or what the server left of it.
    if (!entry.hiddenFile.empty() && entry.placeholderId.empty() && PathExists(path) &&
        PathExists(entry.hiddenFile) && FileIdentity(entry.hiddenFile) != FileIdentity(path)) {
        if (RemoveFile(entry.hiddenFile, error)) {
            SyncFolderOf(path);
        }
    }
    // The swap cut short between its two renames: the former database back at its path.
    if (!PathExists(path) && !entry.copyFile.empty() && PathExists(entry.copyFile)) {
        if (RenameNoReplace(entry.copyFile, path, error)) {
            SyncFolderOf(path);
            lines.push_back(CycleText::kRecovered + path + " <- " + entry.copyFile);
        } else {
            lines.push_back(CycleText::kOriginalMoved + entry.copyFile + " (" + error + ")");
        }
    }
}

bool CycleRecovery::bringOnline(const std::string& path, std::vector<std::string>& lines) {
    try {
        CompanyDatabase database = host_.companyDatabase();
        if (database.BringOnline(path)) {
            lines.push_back(CycleText::kBackOnline + path);
        }
    } catch (const std::exception& e) {
        lines.push_back(CycleText::kStillShutDown + path + " " + e.what());
        return false;
    }
    return true;
}

void CycleRecovery::bringCopyOnline(const JournalEntry& entry, std::vector<std::string>& lines) {
    const std::string& copy = entry.copyFile;
    if (copy.empty() || !IsRegularFile(copy) ||
        FileIdentity(copy) == FileIdentity(entry.databasePath)) {
        return;
    }
    try {
        CompanyDatabase database = host_.companyDatabase();
        if (database.BringOnline(copy)) {
            lines.push_back(CycleText::kCopyBackOnline + copy);
        }
    } catch (const std::exception& e) {
        // The database at its path is what matters; the copy is intact, only shut down.
        lines.push_back(CycleText::kCopyStillShutDown + copy + " " + e.what());
    }
}

void CycleRecovery::removeRestoreFile(const JournalEntry& entry, std::vector<std::string>& lines) {
    std::string error;
    if (!entry.restoreFile.empty() && IsRegularFile(entry.restoreFile) &&
        FileIdentity(entry.restoreFile) != FileIdentity(entry.databasePath)) {
        if (RemoveFile(entry.restoreFile, error)) {
            SyncFolderOf(entry.restoreFile);
            lines.push_back(CycleText::kRestoreFileRemoved + entry.restoreFile);
        } else {
            lines.push_back(CycleText::kRestoreFileKept + error);
        }
    }
}

bool CycleRecovery::putBack(const CycleJournal& journal, const JournalEntry& entry, bool atStartUp,
                            bool touched) {
    std::vector<std::string> lines;
    const std::string& path = entry.databasePath;
    putFilesBack(entry, lines);

    if (atStartUp) {
        // A stop that the cut-short turn asked for may still be under way: it would undo
        // the start below.
        WaitForStrayServiceCommands(host_.serviceName(), kStrayCommandLimit);
    }
    const std::string state = startServiceSurely();
    const bool running = state == ServiceText::kRunning;
    if (!running) {
        lines.push_back(CycleText::kServiceDown + state);
    }
    // The freeze's empty stand-in still at the path: bringing it online would put an
    // empty database in service under the company's name.
    const bool standIn = !entry.placeholderId.empty() && FileIdentity(path) == entry.placeholderId;
    bool filesBack = PathExists(path) && !standIn;
    if (standIn) {
        lines.push_back(CycleText::kStandInAtPath + path);
    }
    if (!filesBack) {
        const std::string where =
            !entry.hiddenFile.empty() && PathExists(entry.hiddenFile) ? entry.hiddenFile
            : !entry.copyFile.empty() && PathExists(entry.copyFile)   ? entry.copyFile
                                                                      : std::string();
        lines.push_back(where.empty() ? CycleText::kDatabaseNotFound + path
                                      : CycleText::kRealDatabaseAt + where);
    }
    bool resolved = running && filesBack;
    if (resolved && touched) {
        resolved = bringOnline(path, lines);
    }
    // A restore file that was not swapped in, once the original is back online.
    if (resolved) {
        removeRestoreFile(entry, lines);
    }
    // A swap in place keeps the former database online under the copy name.
    if (resolved && touched && entry.copyOnline) {
        bringCopyOnline(entry, lines);
    }
    // Nothing of the database's changed when the turn was not touched: it still needs
    // the service running. A service the turn stopped and could not start again keeps the
    // journal, so that each run's preparation tries the start again until it runs.

    if (atStartUp) {
        lines.push_back(CycleText::kInterruptedCycle + path + " Servicio: " + state);
    }
    if (resolved) {
        journal.End();
    } else {
        lines.push_back(CycleText::kUnresolvedJournal + journal.path());
    }
    writeBothLogs(lines);
    return resolved;
}

void CycleRecovery::writeBothLogs(const std::vector<std::string>& lines) {
    if (lines.empty()) {
        return;
    }
    // Paths come from the register and the journal: none may make a line of its own.
    std::vector<std::string> shown;
    for (const std::string& line : lines) {
        shown.push_back(EscapeControls(line));
        host_.log().AddActivity(shown.back());
    }
    try {
        const bool open = host_.log().IsRunLogOpen();
        if (!open) {
            host_.log().OpenRunLog(host_.runLogFolder());
        }
        for (const std::string& line : shown) {
            host_.log().WriteRunLog(line);
        }
        if (!open) {
            host_.log().CloseRunLog();
        }
    } catch (const std::exception&) {
    }
}

}  // namespace krv
