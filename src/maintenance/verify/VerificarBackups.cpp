// The proof of the backups: each one restored by the server into a scratch database (or,
// for `--restore`, into a new file that is kept) and compared with what its backup wrote
// (BackupVerify.h, VerifyCounts.h, VerifyState.h).
#include <algorithm>
#include <filesystem>

#include "base/ControlEscape.h"
#include "base/KrvError.h"
#include "maintenance/pass/MaintenanceSql.h"
#include "maintenance/pass/TDatosLic.h"
#include "maintenance/reports/RegisterCheck.h"
#include "maintenance/restore/RestoreText.h"
#include "maintenance/retention/Retention.h"
#include "maintenance/verify/VerifyText.h"
#include "platform/FileSystem.h"
#include "platform/VolumeSpace.h"
#include "server/ServerError.h"
#include "server/ServiceBuffers.h"
#include "server/TDatabaseConnection.h"
#include "server/TDatabaseServiceRequest.h"

namespace krv {

namespace {

std::int64_t secondsOf(std::chrono::system_clock::time_point at) {
    return std::chrono::duration_cast<std::chrono::seconds>(at.time_since_epoch()).count();
}

std::string fileNameOf(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string trimmed(const std::string& text) {
    const std::size_t begin = text.find_first_not_of(' ');
    const std::size_t end = text.find_last_not_of(' ');
    return begin == std::string::npos ? std::string() : text.substr(begin, end - begin + 1);
}

// Where a proof restores. The scratch database is the program's own file: it goes on
// every way out of a proof. A kept file (a restore the operator asked for) is new: never
// one that was there before; it stays when the proof holds and goes otherwise.
class RestoreTarget {
public:
    RestoreTarget(std::string path, bool kept) : path_(std::move(path)), kept_(kept) {
        if (!kept_) {
            remove();
        }
    }
    ~RestoreTarget() {
        if (!kept_ || !proved_) {
            remove();
        }
    }
    RestoreTarget(const RestoreTarget&) = delete;
    RestoreTarget& operator=(const RestoreTarget&) = delete;
    const std::string& path() const { return path_; }
    bool kept() const { return kept_; }
    // The proof held: a kept file stays.
    void proved() { proved_ = true; }
    // True when nothing is left at the name; `error` says why otherwise.
    bool remove() {
        error_.clear();
        if (!PathExists(path_)) {
            return true;
        }
        return RemoveFile(path_, error_);
    }
    const std::string& error() const { return error_; }

private:
    std::string path_;
    bool kept_;
    bool proved_ = false;
    std::string error_;
};

// Whether a failure of the proof's restore lies outside the backup: the server could not
// be reached or was going down, it refused the login or the place, or an input/output
// error struck the scratch database (a folder it may not write, a full volume). Read
// from the server's codes, never its words; everything else is the backup's own fault
// (the server could not read it, the database it gave back did not come online).
bool notTheBackupsFault(const std::exception& e, const std::string& targetName) {
    if (dynamic_cast<const ServerUnreachable*>(&e) != nullptr) {
        return true;
    }
    const auto* server = dynamic_cast<const ServerError*>(&e);
    return server != nullptr && (server->ServerSide() || server->IoErrorOnFileNamed(targetName));
}

// One table's line of the comparison.
std::string tableLine(const TableComparison& t) {
    return VerifyText::kTable + EscapeControls(t.table) + ": " +
           (t.written ? std::to_string(*t.written) + VerifyText::kWritten
                      : std::string(VerifyText::kNotInBackup)) +
           (t.restored ? std::to_string(*t.restored) + VerifyText::kRestored
                       : std::string(VerifyText::kNotRestored));
}

}  // namespace

VerifySettingsRead TDatosLic::verifySettings() const {
    return VerifySettingsOf(settings_);
}

void TDatosLic::recordBackupCounts(const std::string& backupFile, const TableCounts& counts) {
    const std::optional<FileStamp> stamp = FileStampOf(backupFile);
    if (!stamp) {
        return;
    }
    try {
        VerifyRecord record;
        record.backupFile = backupFile;
        record.bytes = stamp->bytes;
        record.fileSeconds = stamp->modifiedSeconds;
        record.counts = EncodeCounts(counts);
        VerifyState(VerifyStatePath()).Record(record);
    } catch (const std::exception& e) {
        // The backup is good; its proof will compare the restore alone. The operator
        // mends the state file: until then nothing of the proofs can be kept.
        const std::string line = VerifyText::kCountsNotKept + EscapeControls(e.what());
        if (log_.IsRunLogOpen()) {
            log_.WriteRunLog(line);
        }
        log_.AddActivity(line);
        ++failures_;
    }
}

bool TDatosLic::recordProof(const std::string& backupFile, const char* result,
                            const std::string& detail) {
    const std::optional<FileStamp> stamp = FileStampOf(backupFile);
    if (!stamp) {
        return true;
    }
    try {
        VerifyRecord record;
        record.backupFile = backupFile;
        record.bytes = stamp->bytes;
        record.fileSeconds = stamp->modifiedSeconds;
        record.result = result;
        record.whenSeconds = secondsOf(clock_.now());
        record.detail = RunSummary::FirstLine(detail);
        VerifyState(VerifyStatePath()).Record(record);
        return true;
    } catch (const std::exception& e) {
        const std::string line = VerifyText::kResultNotKept + EscapeControls(e.what());
        if (log_.IsRunLogOpen()) {
            log_.WriteRunLog(line);
        }
        log_.AddActivity(line);
        ++failures_;
        return false;
    }
}

void TDatosLic::removeVerifyLeftover() {
    const VerifySettingsRead read = verifySettings();
    if (!read.error.empty() || backupFolder_.empty()) {
        return;
    }
    const std::string scratch = read.settings.ScratchFolder(backupFolder_) + kVerifyScratchName;
    if (!PathExists(scratch)) {
        return;
    }
    std::string error;
    const bool removed = RemoveFile(scratch, error);
    const std::string line =
        removed ? VerifyText::kLeftoverRemoved + EscapeControls(scratch)
                : VerifyText::kLeftoverNotRemoved + EscapeControls(scratch) + ": " + error;
    log_.AddActivity(line);
    try {
        log_.OpenRunLog(backupFolder_);
        log_.WriteRunLog(line);
        log_.CloseRunLog();
    } catch (const std::exception&) {
        log_.ResetRunLog();
    }
    if (!removed) {
        ++failures_;
    }
}

std::vector<VerifyCandidate> TDatosLic::verifyCandidates(const std::vector<VerifyRecord>& records) {
    const RowSet rows = readRegister(MaintenanceSql::kVerifyCompaniesQuery);
    bool folderRead = false;
    const std::vector<std::string> names = FolderEntryNames(backupFolder_, folderRead);
    std::vector<VerifyCandidate> candidates;
    for (const auto& row : rows.rows) {
        VerifyCandidate c;
        c.company = EscapeControls(trimmed(row.at(1).AsShownText())) + " - " +
                    EscapeControls(trimmed(row.at(2).AsShownText()));
        c.databasePath = row.at(3).AsString();
        const std::string namePart = BackupNames::CompanyFilesOf(c.databasePath).namePart;
        const std::string newest = NewestBackupName(names, namePart);
        if (newest.empty()) {
            continue;
        }
        c.backupFile = backupFolder_ + newest;
        if (std::any_of(candidates.begin(), candidates.end(),
                        [&c](const VerifyCandidate& o) { return o.backupFile == c.backupFile; })) {
            // Two companies whose databases share a file name share their backups' names.
            continue;
        }
        const std::optional<VerifyRecord> own = VerifyState::Find(records, c.backupFile);
        c.newestProved = own && !own->result.empty();
        for (const VerifyRecord& r : records) {
            if (r.result.empty() || r.backupFile.rfind(backupFolder_, 0) != 0) {
                continue;
            }
            const std::vector<BackupNameReading> readings =
                ReadBackupName(fileNameOf(r.backupFile));
            if (std::none_of(
                    readings.begin(), readings.end(),
                    [&namePart](const BackupNameReading& b) { return b.namePart == namePart; })) {
                continue;
            }
            if (r.proved()) {
                c.lastProofSeconds =
                    std::max(c.lastProofSeconds.value_or(r.whenSeconds), r.whenSeconds);
            }
            if (r.result != kVerifyByRebuild) {
                c.lastVerifySeconds =
                    std::max(c.lastVerifySeconds.value_or(r.whenSeconds), r.whenSeconds);
            }
        }
        candidates.push_back(c);
    }
    return candidates;
}

void TDatosLic::VerificarBackups() {
    const VerifySettingsRead read = verifySettings();
    if (!read.error.empty()) {
        ++failures_;
        log_.AddActivity(VerifyText::kRefused + EscapeControls(read.error));
        return;
    }
    const VerifySettings& settings = read.settings;
    if (settings.budget.count() == 0 || values_.StopRequested ||
        !settings.InWindow(clock_.local()) || backupFolder_.empty()) {
        return;
    }
    std::vector<VerifyCandidate> chosen;
    try {
        std::string refusal;
        const std::vector<VerifyRecord> records = VerifyState(VerifyStatePath()).Read(&refusal);
        if (!refusal.empty()) {
            throw KrvError(refusal);
        }
        chosen = ChooseForVerify(verifyCandidates(records), secondsOf(clock_.now()));
    } catch (const std::exception& e) {
        ++failures_;
        log_.AddActivity(VerifyText::kNotChosen + EscapeControls(e.what()));
        return;
    }
    if (chosen.empty()) {
        return;
    }
    if (!log_.BeginPassRunLog(backupFolder_, VerifyText::kHeader)) {
        ++failures_;
        return;
    }
    const auto began = clock_.now();
    for (std::size_t i = 0; i < chosen.size(); ++i) {
        if (values_.StopRequested) {
            // Never in the middle of a proof; the backups left keep no result.
            const std::string line = VerifyText::kStopLeft + std::to_string(chosen.size() - i);
            log_.WriteRunLog(line);
            log_.AddActivity(line);
            break;
        }
        if (clock_.now() - began >= settings.budget) {
            const std::string line = VerifyText::kBudgetSpent +
                                     std::to_string(settings.budget.count()) +
                                     VerifyText::kBudgetLeft + std::to_string(chosen.size() - i);
            log_.WriteRunLog(line);
            log_.AddActivity(line);
            break;
        }
        const VerifyCandidate& c = chosen[i];
        summary_.beginTurn(c.company);
        const int before = failures_;
        const VerifyResult result = proveBackup(settings, c.company, c.databasePath, c.backupFile);
        if (!result.proved) {
            // A proof that could not be made is the operator's to put right as well.
            ++failures_;
        }
        // A result that could not be kept fails the turn too.
        summary_.endTurn(failures_ == before);
        log_.WriteRunLogBlank();
        progress({}, "");
    }
    try {
        log_.WriteRunLog(VerifyText::kFooter);
        log_.CloseRunLog();
    } catch (const std::exception&) {
    }
}

std::vector<TDatosLic::VerifyResult> TDatosLic::VerifyNow(const std::string& backupFile) {
    const VerifySettingsRead read = verifySettings();
    if (!read.error.empty()) {
        throw KrvError(VerifyText::kRefused + read.error);
    }
    LeerPreparacion();
    EnsureBackupFolder(backupFolder_);
    std::vector<VerifyCandidate> chosen;
    if (!backupFile.empty()) {
        VerifyCandidate c;
        c.backupFile = std::filesystem::absolute(backupFile).lexically_normal().string();
        c.databasePath = c.backupFile;
        c.company = EscapeControls(fileNameOf(c.backupFile));
        try {
            // The company whose backup it is, when the register says.
            for (const VerifyCandidate& known : verifyCandidates({})) {
                const std::vector<BackupNameReading> readings =
                    ReadBackupName(fileNameOf(c.backupFile));
                for (const BackupNameReading& r : readings) {
                    if (r.namePart == BackupNames::CompanyFilesOf(known.databasePath).namePart) {
                        c.company = known.company;
                        c.databasePath = known.databasePath;
                    }
                }
            }
        } catch (const std::exception&) {
            // The file's own name stands for the company.
        }
        chosen.push_back(c);
    } else {
        chosen = verifyCandidates({});
    }
    std::vector<VerifyResult> results;
    if (chosen.empty()) {
        return results;
    }
    const bool logOpen = log_.BeginPassRunLog(backupFolder_, VerifyText::kHeader);
    for (const VerifyCandidate& c : chosen) {
        if (values_.StopRequested) {
            break;
        }
        results.push_back(proveBackup(read.settings, c.company, c.databasePath, c.backupFile));
        if (logOpen) {
            log_.WriteRunLogBlank();
        }
    }
    if (logOpen) {
        try {
            log_.WriteRunLog(VerifyText::kFooter);
            log_.CloseRunLog();
        } catch (const std::exception&) {
        }
    }
    return results;
}

TDatosLic::VerifyResult TDatosLic::proveBackup(const VerifySettings& settings,
                                               const std::string& company,
                                               const std::string& databasePath,
                                               const std::string& backupFile,
                                               const std::string& keptFile) {
    VerifyResult result;
    result.company = company;
    result.backupFile = backupFile;
    const bool kept = !keptFile.empty();
    const std::string shownFile = EscapeControls(backupFile);
    const auto bothLogs = [this](const std::string& line) {
        if (log_.IsRunLogOpen()) {
            log_.WriteRunLog(line);
        }
        log_.AddActivity(line);
    };
    bothLogs(VerifyText::kStarts + shownFile + ": " + company);

    // The scratch database in the proofs' folder, or the kept file where it was asked for.
    const std::string folder = kept ? keptFile.substr(0, keptFile.find_last_of("/\\") + 1)
                                    : settings.ScratchFolder(backupFolder_);
    const std::string targetPath = kept ? keptFile : folder + kVerifyScratchName;
    const std::string targetName = targetPath.substr(targetPath.find_last_of("/\\") + 1);
    const auto notMade = [&](const std::string& why) {
        // Not recorded: tried again at the next run.
        result.notMade = true;
        result.failure = why;
        bothLogs(VerifyText::kNotMade + company + ": " + shownFile + ": " + why);
        return result;
    };
    if (!kept && !IsFolder(folder) && !MakeFolderForGroup(folder, SettingsText::kServerGroup)) {
        return notMade(VerifyText::kNoFolder + EscapeControls(folder));
    }
    if (kept && PathExists(keptFile)) {
        // Never over a file that is there: it is not this restore's to replace.
        return notMade(RestoreText::kTargetExists + EscapeControls(keptFile));
    }
    const std::string sizeOf = FileSizeOf(databasePath) ? databasePath : backupFile;
    if (!spaceGuard_.roomForVerify(company, sizeOf, folder)) {
        // The guard has said so in both logs.
        result.notMade = true;
        result.failure = VerifyText::kNoRoomFailure;
        return result;
    }

    std::optional<TableCounts> written;
    {
        const std::optional<VerifyRecord> record =
            VerifyState::Find(VerifyState(VerifyStatePath()).Read(), backupFile);
        if (record && !record->counts.empty()) {
            written = DecodeCounts(record->counts);
        }
    }
    result.countsKnown = written.has_value();

    std::string targetError;
    {
        RestoreTarget target(targetPath, kept);
        if (!target.error().empty()) {
            // A scratch file that cannot be removed: no fault of the backup.
            return notMade(VerifyText::kLeftoverNotRemoved + EscapeControls(target.path()) + ": " +
                           target.error());
        }
        const std::vector<std::string> login = {std::string("user_name=") + AdminText::kAdminUser,
                                                "password=" + password_};
        try {
            TRestoreRequest restore(client_);
            restore.Protocol = ServiceProtocol::Local;
            restore.ServerName = "localhost";
            restore.Params = login;
            restore.BackupFile = {backupFile};
            restore.DatabaseName = {target.path()};
            // A kept file is created, never put over one that appeared meanwhile.
            restore.Options =
                kept ? std::set<RestoreOption>{RestoreOption::CreateNewDB}
                     : std::set<RestoreOption>{RestoreOption::Replace, RestoreOption::CreateNewDB};
            restore.PageSize = 8192;
            restore.Verbose = true;
            // A restore that leaves the database shut down did not get to its end.
            restore.RequireOnline = true;
            restore.SetActive(true);
            restore.ServiceStart();
            VerboseCounter counter;
            while (!restore.OutputFinished()) {
                const std::string line = restore.ReadOutputLine();
                counter.line(line);
                progress(company, ProgressText::kVerify, line);
            }
            restore.SetActive(false);

            if (settings.fullValidation) {
                TDatabaseServiceRequest validate(client_);
                validate.Protocol = ServiceProtocol::Local;
                validate.ServerName = "localhost";
                validate.Params = login;
                validate.Request = ValidateStartRequest(target.path(), true);
                validate.SetActive(true);
                validate.ServiceStart();
                std::string found;
                while (!validate.OutputFinished()) {
                    const std::string line = validate.ReadOutputLine();
                    progress(company, ProgressText::kValidate, line);
                    if (found.empty() && !trimmed(line).empty()) {
                        found = line;
                    }
                }
                validate.SetActive(false);
                if (!found.empty()) {
                    throw KrvError(VerifyText::kValidationFound + found);
                }
            }

            // The views, named among the tables by the backup's and the restore's output,
            // are no tables: they are taken out of both counts.
            TableCounts restored = counter.counts();
            {
                TDatabaseConnection copy(client_);
                copy.DatabaseName = "localhost:" + target.path();
                copy.UserName = AdminText::kAdminUser;
                copy.Password = password_;
                copy.Open();
                for (const auto& row : copy.Execute(MaintenanceSql::kViewsQuery, true).rows) {
                    const std::string view = row.at(0).AsString();
                    restored.erase(view);
                    if (written) {
                        written->erase(view);
                    }
                }
            }
            if (written) {
                result.comparison = CompareCounts(*written, restored);
                if (!result.comparison.same) {
                    result.failure = result.comparison.summary;
                }
            } else {
                result.comparison = CompareCounts(restored, restored);
                result.comparison.summary = VerifyText::kRestoredOnly;
                for (TableComparison& t : result.comparison.tables) {
                    t.written.reset();
                }
            }
        } catch (const std::exception& e) {
            result.failure = e.what();
            result.notMade = notTheBackupsFault(e, targetName);
        }
        if (result.failure.empty() && kept) {
            // The kept file stays, online.
            target.proved();
        } else if (!target.remove()) {
            targetError = target.error();
        } else if (kept && result.notMade) {
            bothLogs(RestoreText::kRemoved + EscapeControls(targetPath));
        }
    }
    result.proved = result.failure.empty();
    const auto targetNotRemoved = [&] {
        if (!targetError.empty()) {
            bothLogs((kept ? RestoreText::kNotRemoved : VerifyText::kLeftoverNotRemoved) +
                     EscapeControls(targetPath) + ": " + targetError);
        }
    };
    if (result.notMade) {
        notMade(result.failure);
        targetNotRemoved();
        return result;
    }

    if (!result.countsKnown && result.proved) {
        if (log_.IsRunLogOpen()) {
            log_.WriteRunLog(VerifyText::kNoCounts + shownFile);
        }
    }
    if (log_.IsRunLogOpen()) {
        for (const TableComparison& t : result.comparison.tables) {
            log_.WriteRunLog(tableLine(t));
        }
    }
    if (result.proved) {
        bothLogs(VerifyText::kProved + company + ": " + shownFile + ": " +
                 result.comparison.summary);
        recordProof(backupFile, kVerifyOk, result.comparison.summary);
    } else {
        bothLogs(VerifyText::kFailed + company + ": " + shownFile + ": " + result.failure);
        recordProof(backupFile, kVerifyFailed, result.failure);
        if (kept && targetError.empty()) {
            bothLogs(RestoreText::kRemoved + EscapeControls(targetPath));
        }
    }
    targetNotRemoved();
    return result;
}

}  // namespace krv
