#include "maintenance/retention/RetentionPass.h"

#include <map>
#include <set>
#include <vector>

#include "base/ControlEscape.h"
#include "maintenance/pass/BackupNames.h"
#include "maintenance/pass/MaintenanceSql.h"
#include "maintenance/pass/TDatosLic.h"
#include "maintenance/verify/VerifyState.h"
#include "platform/FileSystem.h"
#include "platform/RetentionFolder.h"

namespace krv {

namespace {

// A file's identity, as FileIdentity gives it.
using Identity = std::string;

// "Copia-{yyyymmdd}-{HHmm}.GDB" after the base of a copy's name.
constexpr std::size_t kCopySuffixLength = 23;

// A stamp of a row (the last rebuild, the last backup): none when never; `unreadable`
// when the row has one that cannot be read (then every backup of the company is kept).
struct RegisterStamp {
    bool never = true;
    bool unreadable = false;
    int year = 0, month = 0, day = 0, hour = 0, minute = 0;
};

bool digitsAt(const std::string& text, std::size_t at, std::size_t count, int& value) {
    if (at + count > text.size()) {
        return false;
    }
    value = 0;
    for (std::size_t i = at; i < at + count; ++i) {
        if (text[i] < '0' || text[i] > '9') {
            return false;
        }
        value = value * 10 + (text[i] - '0');
    }
    return true;
}

// FECHAULTRESTORE ("2024-05-03 00:00:00.0000") and HORAULTRESTORE ("14:30"), or
// FECHAULTBACKUP and HORAULTBACKUP.
RegisterStamp stampOf(const FieldValue& date, const FieldValue& time) {
    RegisterStamp last;
    if (date.IsNull()) {
        return last;
    }
    last.never = false;
    const std::string d = date.AsString();
    std::string t = time.AsString();
    while (!t.empty() && t.back() == ' ') {
        t.pop_back();
    }
    const bool read = !time.IsNull() && d.size() >= 10 && d[4] == '-' && d[7] == '-' &&
                      digitsAt(d, 0, 4, last.year) && digitsAt(d, 5, 2, last.month) &&
                      digitsAt(d, 8, 2, last.day) && t.size() == 5 && t[2] == ':' &&
                      digitsAt(t, 0, 2, last.hour) && digitsAt(t, 3, 2, last.minute) &&
                      last.month >= 1 && last.month <= 12 && last.day >= 1 && last.day <= 31 &&
                      last.hour <= 23 && last.minute <= 59;
    last.unreadable = !read;
    return last;
}

// The companies whose backups carry one name part.
struct BackupOwners {
    std::set<std::string> databases;
    std::vector<RegisterStamp> rebuilds;
    std::vector<RegisterStamp> backups;
    std::vector<std::pair<RetentionFile, FolderFile>> files;
    // Why the links of a database path that gives this name part cannot be followed:
    // which of the files are its cannot be told, so none goes.
    std::string unresolved;
};

// The databases whose former copies carry one base in one folder.
struct CopyOwners {
    std::set<std::string> databases;
    std::vector<std::pair<RetentionFile, FolderFile>> files;
    std::string unresolved;  // as BackupOwners'
};

class PruneRun {
public:
    PruneRun(MaintenanceLog& log, bool dryRun, std::ostream* listing)
        : log_(log), dryRun_(dryRun), listing_(listing) {}

    // Lists the verdicts of one group and removes what goes.
    void apply(const RetentionFolder& folder, const std::vector<RetentionVerdict>& verdicts,
               const std::map<std::string, FolderFile>& byName) {
        for (const RetentionVerdict& verdict : verdicts) {
            ++report.candidates;
            const std::string path = EscapeControls(folder.path() + verdict.name);
            if (listing_ != nullptr) {
                if (verdict.keep) {
                    *listing_ << "keep " << path << ": " << verdict.reason << '\n';
                } else {
                    *listing_ << "remove " << path << " (" << verdict.size
                              << " bytes): " << verdict.reason << '\n';
                }
            }
            if (verdict.keep) {
                continue;
            }
            ++report.toRemove;
            if (dryRun_ || !openRunLog(folder.path())) {
                continue;
            }
            std::string error;
            if (folder.Remove(byName.at(verdict.name), error)) {
                ++report.removed;
                report.bytesRemoved += verdict.size;
                const std::string line = RetentionText::kRemoved + path + " (" +
                                         std::to_string(verdict.size) + " bytes)";
                if (!writeRunLog(line)) {
                    // The activity log has it, and nothing more is removed.
                    log_.AddActivity(line);
                }
                synced_ = false;
            } else {
                ++report.failedRemovals;
                bothLogs(RetentionText::kRemoveFailed + path + ": " + EscapeControls(error));
            }
        }
        if (!synced_) {
            folder.Sync();
            synced_ = true;
        }
    }

    void bothLogs(const std::string& line) {
        if (!dryRun_ && openRunLog(backupFolder)) {
            writeRunLog(line);
        }
        log_.AddActivity(line);
    }

    void finish() {
        if (report.removed == 0 && !runLogOpen_) {
            return;
        }
        const std::string summary = RetentionText::kSummary + std::to_string(report.removed) +
                                    " archivos (" + std::to_string(report.bytesRemoved) + " bytes)";
        if (runLogOpen_ && writeRunLog(summary) && writeRunLog(RetentionText::kRunLogFooter)) {
            try {
                log_.CloseRunLog();
            } catch (const std::exception&) {
            }
        }
        log_.AddActivity(summary);
    }

    PruneReport report;
    std::string backupFolder;

private:
    // Nothing is removed without its line in the run log: when the run log cannot be
    // opened, nothing is removed.
    bool openRunLog(const std::string& folder) {
        if (!runLogOpen_ && !runLogFailed_) {
            runLogOpen_ = log_.BeginPassRunLog(backupFolder.empty() ? folder : backupFolder,
                                               RetentionText::kRunLogHeader);
            runLogFailed_ = !runLogOpen_;
        }
        return runLogOpen_;
    }

    // False when the line could not be written (a full volume): the run log is given up
    // for this prune, so nothing more is removed.
    bool writeRunLog(const std::string& line) {
        try {
            log_.WriteRunLog(line);
            return true;
        } catch (const std::exception&) {
            log_.ResetRunLog();
            runLogOpen_ = false;
            runLogFailed_ = true;
            return false;
        }
    }

    MaintenanceLog& log_;
    bool dryRun_;
    std::ostream* listing_;
    bool runLogOpen_ = false;
    bool runLogFailed_ = false;
    bool synced_ = true;
};

std::map<std::string, FolderFile> byName(
    const std::vector<std::pair<RetentionFile, FolderFile>>& files) {
    std::map<std::string, FolderFile> map;
    for (const auto& [file, folderFile] : files) {
        map.emplace(file.name, folderFile);
    }
    return map;
}

std::vector<RetentionFile> retentionFiles(
    const std::vector<std::pair<RetentionFile, FolderFile>>& files) {
    std::vector<RetentionFile> list;
    for (const auto& entry : files) {
        list.push_back(entry.first);
    }
    return list;
}

std::string sharedReason(std::size_t count) {
    return RetentionReasonText::kShared + std::to_string(count);
}

// What the register's stamps protect among a database's backups: from the earliest
// backup a rebuild restored (over every row of the one database) on, and each backup
// stamped as done. Nothing when a stamp cannot be read: then every backup is kept.
std::optional<BackupGuards> guardsOf(const BackupOwners& group,
                                     const std::vector<RetentionFile>& files) {
    BackupGuards guards;
    for (const RegisterStamp& last : group.rebuilds) {
        if (last.unreadable) {
            return std::nullopt;
        }
        if (last.never) {
            continue;
        }
        const NameStamp from =
            BackupOfStamp(files, last.year, last.month, last.day, last.hour, last.minute);
        if (!guards.restoredFrom || from.minuteKey() < guards.restoredFrom->minuteKey()) {
            guards.restoredFrom = from;
        }
    }
    for (const RegisterStamp& last : group.backups) {
        if (last.unreadable) {
            return std::nullopt;
        }
        if (!last.never) {
            guards.lastDone.push_back(
                BackupOfStamp(files, last.year, last.month, last.day, last.hour, last.minute));
        }
    }
    return guards;
}

// The names of the files whose proof succeeded, as they are now.
std::set<std::string> provedNames(const std::string& folder,
                                  const std::vector<std::pair<RetentionFile, FolderFile>>& files,
                                  const std::vector<VerifyRecord>& records) {
    std::set<std::string> names;
    for (const auto& entry : files) {
        const std::optional<VerifyRecord> record =
            VerifyState::Find(records, folder + entry.first.name);
        if (record && record->proved()) {
            names.insert(entry.first.name);
        }
    }
    return names;
}

void pruneBackups(PruneRun& run, const RetentionSettings& settings,
                  std::map<std::string, BackupOwners>& owners, const std::set<Identity>& databases,
                  const std::vector<VerifyRecord>& proofs) {
    std::string error;
    const std::optional<RetentionFolder> folder = RetentionFolder::Open(run.backupFolder, error);
    if (!folder) {
        run.bothLogs(RetentionText::kFolderUnreadable + EscapeControls(error));
        return;
    }
    for (const FolderFile& entry : folder->RegularFiles()) {
        const std::vector<BackupNameReading> readings = ReadBackupName(entry.name);
        if (readings.size() != 1 || databases.count(entry.identity) != 0) {
            continue;
        }
        const auto owner = owners.find(readings.front().namePart);
        if (owner != owners.end()) {
            owner->second.files.push_back(
                {RetentionFile{entry.name, readings.front().stamp, entry.size}, entry});
        }
    }
    for (auto& [namePart, group] : owners) {
        if (group.files.empty()) {
            continue;
        }
        const std::vector<RetentionFile> files = retentionFiles(group.files);
        std::vector<RetentionVerdict> verdicts;
        if (group.databases.size() > 1) {
            verdicts = KeepAll(files, sharedReason(group.databases.size()));
        } else if (!group.unresolved.empty()) {
            verdicts = KeepAll(files, RetentionReasonText::kUnresolved + group.unresolved);
            run.bothLogs(RetentionText::kUnresolved + group.unresolved);
        } else if (std::optional<BackupGuards> guards = guardsOf(group, files)) {
            guards->proved = provedNames(run.backupFolder, group.files, proofs);
            verdicts = DecideBackups(files, settings, *guards);
        } else {
            verdicts = KeepAll(files, RetentionReasonText::kStampUnreadable);
        }
        run.apply(*folder, verdicts, byName(group.files));
    }
}

void pruneCopies(PruneRun& run, const RetentionSettings& settings,
                 std::map<std::string, std::map<std::string, CopyOwners>>& folders,
                 const std::set<Identity>& databases, const std::set<std::string>& journalCopies) {
    for (auto& [folderPath, bases] : folders) {
        if (FileIdentity(folderPath, AtLink::Followed).empty()) {
            // A register row whose folder is gone has no copies to prune; not worth a
            // line every run.
            continue;
        }
        std::string error;
        const std::optional<RetentionFolder> folder = RetentionFolder::Open(folderPath, error);
        if (!folder) {
            run.bothLogs(RetentionText::kFolderUnreadable + EscapeControls(error));
            continue;
        }
        for (const FolderFile& entry : folder->RegularFiles()) {
            const std::optional<CopyNameReading> reading = ReadCopyName(entry.name);
            if (!reading || databases.count(entry.identity) != 0) {
                continue;
            }
            const auto owner = bases.find(reading->base);
            if (owner != bases.end()) {
                owner->second.files.push_back(
                    {RetentionFile{entry.name, reading->stamp, entry.size}, entry});
            }
        }
        std::set<std::string> protectedNames;
        for (const auto& [base, group] : bases) {
            for (const auto& [file, folderFile] : group.files) {
                if (journalCopies.count(folderPath + file.name) != 0) {
                    protectedNames.insert(file.name);
                }
            }
        }
        for (auto& [base, group] : bases) {
            if (group.files.empty()) {
                continue;
            }
            const std::vector<RetentionFile> files = retentionFiles(group.files);
            if (group.databases.size() > 1) {
                run.apply(*folder, KeepAll(files, sharedReason(group.databases.size())),
                          byName(group.files));
            } else if (!group.unresolved.empty()) {
                run.apply(*folder,
                          KeepAll(files, RetentionReasonText::kUnresolved + group.unresolved),
                          byName(group.files));
                run.bothLogs(RetentionText::kUnresolved + group.unresolved);
            } else {
                run.apply(*folder, DecideCopies(files, *settings.keepCopies, protectedNames),
                          byName(group.files));
            }
        }
    }
}

// What the register says about the files of each folder: whose backups a name part
// names, whose copies a copy base names, and which files are databases.
struct RegisterFiles {
    std::map<std::string, BackupOwners> backupOwners;
    // Folder (ending in "/") -> base of the copy names -> the databases that give it.
    std::map<std::string, std::map<std::string, CopyOwners>> copyFolders;
    std::set<Identity> databases;
};

RegisterFiles registerFilesOf(const RowSet& rows) {
    RegisterFiles files;
    for (const auto& row : rows.rows) {
        const std::string archivo = row.at(0).AsString();
        if (Identity identity = FileIdentity(archivo, AtLink::Followed); !identity.empty()) {
            files.databases.insert(std::move(identity));
        }
        // The names every step gives the company's files (ARCHIVO's links followed).
        const BackupNames::CompanyFiles named = BackupNames::CompanyFilesOf(archivo);
        const std::string unresolved =
            named.problem.empty() ? std::string()
                                  : EscapeControls(archivo) + ": " + EscapeControls(named.problem);
        if (!named.namePart.empty()) {
            BackupOwners& owners = files.backupOwners[named.namePart];
            owners.databases.insert(named.namedAfter);
            owners.rebuilds.push_back(stampOf(row.at(1), row.at(2)));
            owners.backups.push_back(stampOf(row.at(3), row.at(4)));
            if (!unresolved.empty()) {
                owners.unresolved = unresolved;
            }
        }
        // The copy name of any moment, cut before its stamp: folder and base.
        if (const auto names = BackupNames::RebuildFiles(named.namedAfter, LocalDateTime{})) {
            const std::string prefix =
                names->copyFile.substr(0, names->copyFile.size() - kCopySuffixLength);
            const std::size_t slash = prefix.rfind('/');
            if (slash != std::string::npos && slash + 1 < prefix.size()) {
                CopyOwners& owners =
                    files.copyFolders[prefix.substr(0, slash + 1)][prefix.substr(slash + 1)];
                owners.databases.insert(named.namedAfter);
                if (!unresolved.empty()) {
                    owners.unresolved = unresolved;
                }
            }
        }
    }
    return files;
}

}  // namespace

PruneReport Prune(RegisterQuery& datos, MaintenanceLog& log, const RetentionSettings& settings,
                  bool dryRun, std::ostream* listing) {
    PruneRun run(log, dryRun, listing);
    RowSet rows;
    try {
        rows = datos.ConsultarRegistro(MaintenanceSql::kRetentionQuery);
    } catch (const std::exception& e) {
        run.report.registerUnreadable = true;
        log.AddActivity(RetentionText::kRegisterUnreadable + std::string(e.what()));
        return run.report;
    }
    run.backupFolder = datos.BackupFolder();
    RegisterFiles files = registerFilesOf(rows);

    if (settings.backupsOn()) {
        // The newest backup known to restore is never removed: without the proofs' word
        // no backup is.
        std::string refusal;
        const std::vector<VerifyRecord> proofs =
            VerifyState(datos.VerifyStatePath()).Read(&refusal);
        if (refusal.empty()) {
            pruneBackups(run, settings, files.backupOwners, files.databases, proofs);
        } else {
            run.report.proofsUnreadable = true;
            run.bothLogs(RetentionText::kProofsUnreadable + EscapeControls(refusal));
        }
    }
    if (settings.copiesOn()) {
        std::set<std::string> journalCopies;
        bool unreadable = false;
        for (const CycleJournals::Pending& pending : datos.PendingJournals()) {
            if (pending.entry.databasePath.empty()) {
                run.bothLogs(RetentionText::kJournalUnreadable + EscapeControls(pending.path));
                unreadable = true;
            } else {
                journalCopies.insert(pending.entry.copyFile);
            }
        }
        if (!unreadable) {
            pruneCopies(run, settings, files.copyFolders, files.databases, journalCopies);
        }
    }
    run.finish();
    return run.report;
}

}  // namespace krv
