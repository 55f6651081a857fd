// Putting right what a cycle turn has moved: after every turn that did not swap, after a
// turn cut short by an error, and at start-up after a turn that a kill or a power cut
// interrupted. The journal names the files; the file system and the database's header
// say how far the turn got.
#include <cstdlib>
#include <string>
#include <vector>

#include "logs/LogEscape.h"
#include "maintenance/CompanyDatabase.h"
#include "maintenance/JournalCheck.h"
#include "maintenance/MaintenanceSql.h"
#include "maintenance/TDatosLic.h"
#include "platform/FileSystem.h"
#include "platform/InstallationLock.h"

namespace krv {

namespace {
// Pauses between starts of the service: while a stop or start is still under way, and
// after a start that failed.
constexpr std::uint32_t kPendingPollMs = 2000;
constexpr std::uint32_t kFailedStartPauseMs = 5000;
// How long a stop or start command that a killed instance left running is waited for.
constexpr std::chrono::seconds kStrayCommandLimit{90};
}  // namespace

std::chrono::milliseconds TDatosLic::BatchWaitLimit() const {
    if (batchWaitLimit_) {
        return *batchWaitLimit_;
    }
    if (const char* minutes = std::getenv("KRV_BATCH_TIMEOUT")) {
        char* end = nullptr;
        const long value = std::strtol(minutes, &end, 10);
        if (end != minutes && *end == '\0' && value > 0 && value <= 24 * 60) {
            return std::chrono::minutes(value);
        }
    }
    return std::chrono::minutes(30);
}

std::string TDatosLic::StartServiceSurely() {
    const auto deadline = std::chrono::steady_clock::now() + serviceSettleLimit_;
    int failedStarts = 0;
    for (;;) {
        const std::string state = IniciarServicio();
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
            serviceManager_->sleep(kPendingPollMs);
            continue;
        }
        if (state == ServiceText::kOpenError || ++failedStarts >= kStartAttempts) {
            return state;
        }
        serviceManager_->sleep(kFailedStartPauseMs);
    }
}

void TDatosLic::RecoverAtStartUp() {
    if (!Journal().Pending()) {
        return;
    }
    // The front end has just read the settings.
    TomarPreparacion();
    if (!RecoverInterruptedCycle()) {
        ++failures_;
    }
}

std::string TDatosLic::InstallationLockPath() const {
    return global_.WorkDir() + "/" + kInstallationLockName;
}

void TDatosLic::ReportLockRefused(const std::string& lockPath, const std::string& error) {
    log_.AddActivity(error.empty() ? MaintenanceText::kAnotherRun + lockPath
                                   : MaintenanceText::kLockFailed + error);
}

bool TDatosLic::RecoverInterruptedCycle() {
    std::string refusal;
    const std::optional<JournalEntry> entry = Journal().Pending(&refusal);
    if (!entry) {
        return true;
    }
    // Nothing is moved on the word of a journal that someone else could have written, or
    // that names anything but a company's database and this program's names for it.
    if (refusal.empty()) {
        refusal = CheckJournalContent(*entry);
    }
    if (!refusal.empty()) {
        WriteBothLogs({MaintenanceText::kJournalRefused + refusal,
                       MaintenanceText::kUnresolvedJournal + Journal().path()});
        return false;
    }
    return PutBack(*entry, true);
}

std::vector<std::string> TDatosLic::RegisterDatabasePaths() {
    std::vector<std::string> paths;
    for (const auto& row : ReadRegister(MaintenanceSql::kRegisterDatabasePaths).rows) {
        paths.push_back(row.at(0).AsString());
    }
    return paths;
}

std::string TDatosLic::CheckJournalContent(const JournalEntry& entry) {
    std::vector<std::string> paths;
    try {
        paths = RegisterDatabasePaths();
    } catch (const std::exception&) {
        // A turn cut short may have left the service stopped, and the register is on
        // it. Starting the service moves nothing.
        WaitForStrayServiceCommands(ConfiguredServiceName(), kStrayCommandLimit);
        StartServiceSurely();
        try {
            paths = RegisterDatabasePaths();
        } catch (const std::exception& e) {
            return MaintenanceText::kRegisterUnreadable + std::string(e.what());
        }
    }
    return JournalContentProblem(entry, paths);
}

bool TDatosLic::PutBack(const JournalEntry& entry, bool atStartUp) {
    std::vector<std::string> lines;
    std::string error;
    const std::string& path = entry.databasePath;

    // The database from under the freeze's name: the stand-in at its path is exchanged
    // back, then deleted (it is the empty database this turn made, known by identity).
    if (!entry.hiddenFile.empty() && !entry.placeholderId.empty()) {
        if (FileIdentity(path) == entry.placeholderId && PathExists(entry.hiddenFile)) {
            if (ExchangeFiles(path, entry.hiddenFile, error)) {
                SyncFolderOf(path);
                lines.push_back(MaintenanceText::kRecovered + path + " <- " + entry.hiddenFile);
            } else {
                lines.push_back(MaintenanceText::kOriginalMoved + entry.hiddenFile + " (" + error +
                                ")");
            }
        }
        if (FileIdentity(entry.hiddenFile) == entry.placeholderId) {
            if (RemoveFile(entry.hiddenFile, error)) {
                SyncFolderOf(path);
            }
        }
    }
    // The swap cut short between its two renames: the former database back at its path.
    if (!PathExists(path) && !entry.copyFile.empty() && PathExists(entry.copyFile)) {
        if (RenameNoReplace(entry.copyFile, path, error)) {
            SyncFolderOf(path);
            lines.push_back(MaintenanceText::kRecovered + path + " <- " + entry.copyFile);
        } else {
            lines.push_back(MaintenanceText::kOriginalMoved + entry.copyFile + " (" + error + ")");
        }
    }

    if (atStartUp) {
        // A stop that the cut-short turn asked for may still be under way: it would undo
        // the start below.
        WaitForStrayServiceCommands(ConfiguredServiceName(), kStrayCommandLimit);
    }
    const std::string state = StartServiceSurely();
    bool resolved = state == ServiceText::kRunning;
    if (!resolved) {
        lines.push_back(MaintenanceText::kServiceDown + state);
    }

    if (!PathExists(path)) {
        resolved = false;
    } else if (resolved) {
        try {
            CompanyDatabase database(client_, password_);
            if (database.BringOnline(path)) {
                lines.push_back(MaintenanceText::kBackOnline + path);
            }
        } catch (const std::exception& e) {
            lines.push_back(MaintenanceText::kStillShutDown + path + " " + e.what());
            resolved = false;
        }
    }

    // A restore file that was not swapped in, once the original is back online.
    if (resolved && !entry.restoreFile.empty() && IsRegularFile(entry.restoreFile) &&
        FileIdentity(entry.restoreFile) != FileIdentity(path)) {
        if (RemoveFile(entry.restoreFile, error)) {
            SyncFolderOf(entry.restoreFile);
            lines.push_back(MaintenanceText::kRestoreFileRemoved + entry.restoreFile);
        } else {
            lines.push_back(MaintenanceText::kRestoreFileKept + error);
        }
    }

    if (atStartUp) {
        lines.push_back(MaintenanceText::kInterruptedCycle + path + " Servicio: " + state);
    }
    if (resolved) {
        Journal().End();
    } else {
        lines.push_back(MaintenanceText::kUnresolvedJournal + Journal().path());
    }
    WriteBothLogs(lines);
    return resolved;
}

void TDatosLic::WriteBothLogs(const std::vector<std::string>& lines) {
    if (lines.empty()) {
        return;
    }
    // Paths come from the register and the journal: none may make a line of its own.
    std::vector<std::string> shown;
    for (const std::string& line : lines) {
        shown.push_back(EscapeControls(line));
        log_.AddActivity(shown.back());
    }
    try {
        const bool open = log_.IsRunLogOpen();
        if (!open) {
            log_.OpenRunLog(backupFolder_);
        }
        for (const std::string& line : shown) {
            log_.WriteRunLog(line);
        }
        if (!open) {
            log_.CloseRunLog();
        }
    } catch (const std::exception&) {
    }
}

}  // namespace krv
