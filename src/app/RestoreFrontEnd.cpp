// `krvbackup --restore`: a company's backup restored beside its database (a new file,
// the live one left as it is), or in its place; proved as the proofs after a run prove.
#include "app/RestoreFrontEnd.h"

#include <filesystem>
#include <optional>

#include "app/ConsoleParts.h"
#include "app/HeadlessText.h"
#include "base/ControlEscape.h"
#include "maintenance/pass/BackupNames.h"
#include "maintenance/restore/CompanyBackups.h"
#include "maintenance/restore/RestoreChoice.h"
#include "maintenance/restore/RestoreText.h"
#include "platform/FileSystem.h"
#include "platform/InstallationLock.h"
#include "platform/StopSignals.h"

namespace krv {

namespace {

// The activity is kept by the run log; on the streams only with --verbose, so that a
// refusal is the one line on standard error.
class QuietActivity final : public ActivitySink {
public:
    // Drops every line; RunRestore picks this sink unless the request asks for verbose output.
    void appendActivityLine(const std::string&) override {}
};

std::string fileNameOf(const std::string& path) {
    // Where a backslash also separates paths, either separator ends the folder part; with no
    // separator the whole path is the name, e.g. "/backups/a.GBK" gives "a.GBK" and "a.GBK" stays
    // "a.GBK".
    const std::size_t slash = path.find_last_of(BackslashSeparatesPaths() ? "/\\" : "/");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The backup chosen, and its moment.
struct Chosen {
    std::string file;
    NameStamp stamp;
};

// Carries one restore from the company register to a chosen backup, then to a restored file beside
// the database or a swap in place; run() is the only entry point, and it fills the fields below
// before the other methods read them.
class RestoreRun {
public:
    RestoreRun(const RestoreRequest& request, ProgramCore& core, const Clock& clock,
               std::istream& in, bool interactive, std::ostream& out, std::ostream& err)
        : request_(request),
          core_(core),
          clock_(clock),
          in_(in),
          interactive_(interactive),
          out_(out),
          err_(err) {}

    // Each refusal writes one line on standard error and returns 1; a register read that raises is
    // refused with the exception's text.
    int run() {
        std::vector<RestoreChoice::CompanyRow> rows;
        try {
            rows = core_.datos.RestoreCompanies();
        } catch (const std::exception& e) {
            return refuse(std::string("cannot read the company register: ") + e.what());
        }
        // The company is matched by its code or by its company id; with no row, the match's own
        // error text is the refusal.
        const RestoreChoice::CompanyMatch match =
            RestoreChoice::MatchCompany(rows, request_.company, request_.empresaId);
        if (!match.row) {
            return refuse(match.error);
        }
        // These fields are what choose, beside and inPlace read: the company as shown (control
        // characters escaped), the file names derived from ARCHIVO, and the backup folder.
        row_ = *match.row;
        company_ = EscapeControls(row_.codigo) + " - " + EscapeControls(row_.nombre);
        files_ = BackupNames::CompanyFilesOf(row_.archivo);
        folder_ = core_.datos.BackupFolder();

        // When choose yields nothing it has already written why, so only the status is returned
        // here.
        std::optional<Chosen> chosen = choose();
        if (!chosen) {
            return 1;
        }
        return request_.inPlace ? inPlace(*chosen) : beside(*chosen);
    }

private:
    int refuse(const std::string& why) {
        err_ << "krvbackup: " << why << '\n' << std::flush;
        return 1;
    }

    // The backup to restore, or none after the one line that says why.
    std::optional<Chosen> choose() {
        // A named file skips the folder search, the time and the proof record entirely.
        if (!request_.file.empty()) {
            return namedFile();
        }
        std::optional<NameStamp> at;
        // The --at text is read against the local time now; a reading without a moment carries its
        // own error text.
        if (!request_.at.empty()) {
            const RestoreChoice::AtReading reading =
                RestoreChoice::ReadAt(request_.at, clock_.local());
            if (!reading.at) {
                refuse(reading.error);
                return std::nullopt;
            }
            at = reading.at;
        }
        bool read = false;
        const std::vector<std::string> names = FolderEntryNames(folder_, read);
        // An unreadable folder is refused unless --from-offsite is given, in which case the search
        // goes on and, finding no backup, the fetch is tried.
        if (!read && !request_.fromOffsite) {
            refuse("cannot read the backup folder " + EscapeControls(folder_));
            return std::nullopt;
        }
        const std::optional<CompanyBackup> newest =
            RestoreChoice::NewestAtOrBefore(CompanyBackupsOf(names, files_.namePart), at);
        if (!newest) {
            // The off-site copy is asked only when nothing in the folder fits; a local match
            // always wins over a fetch.
            if (request_.fromOffsite) {
                return fetched(at);
            }
            refuse("no backup of " + company_ + " (" + EscapeControls(files_.namePart) +
                   "-...GBK) " + (at ? "at or before " + at->text() + " " : "") + "in " +
                   EscapeControls(folder_) + "; --from-offsite fetches one from the off-site copy");
            return std::nullopt;
        }
        // The folder text is joined straight to the entry name, so folder_ must already end in a
        // separator for this to name the file.
        Chosen c{folder_ + newest->name, newest->stamp};
        // A backup whose last proof failed is not taken unless it is named.
        std::optional<VerifyRecord> record;
        try {
            // A state file that raises leaves record empty, and ProofRefusal is then given no
            // record to judge.
            record = core_.datos.ProofRecordOf(c.file);
        } catch (const std::exception&) {
            // The state file is refused: what its proofs said is not known. The proof
            // made now says it.
        }
        if (const std::string refusal = RestoreChoice::ProofRefusal(c.file, record);
            !refusal.empty()) {
            refuse(refusal);
            return std::nullopt;
        }
        return c;
    }

    // --file: a regular file whose name reads as a backup of the company.
    std::optional<Chosen> namedFile() {
        // Made absolute and normalized so that the messages, the name check and the restore all
        // see one path, e.g. "./x/../a.GBK" becomes the current folder followed by "a.GBK".
        const std::string path =
            std::filesystem::absolute(request_.file).lexically_normal().string();
        const std::string shown = EscapeControls(path);
        if (!PathExists(path)) {
            refuse("no file " + shown);
            return std::nullopt;
        }
        // A folder or other non-regular entry with a backup's name is refused before its name is
        // read.
        if (!IsRegularFile(path)) {
            refuse(shown + " is not a regular file");
            return std::nullopt;
        }
        const std::optional<NameStamp> stamp =
            RestoreChoice::CompanyBackupStamp(fileNameOf(path), files_.namePart);
        if (!stamp) {
            refuse(shown + " is not a backup of " + company_ + ": its backups are named " +
                   EscapeControls(files_.namePart) + "-yyyymmdd-HHmm.GBK");
            return std::nullopt;
        }
        return Chosen{path, *stamp};
    }

    // --from-offsite, when the folder holds none at or before the time.
    std::optional<Chosen> fetched(const std::optional<NameStamp>& at) {
        // The fetch gets the shown company name, the backup name part, the time as text (empty
        // when none was given) and the folder to put the file in.
        FetchRequest request;
        request.company = company_;
        request.backupName = files_.namePart;
        request.at = at ? at->text() : "";
        request.folder = folder_;
        // On a new disk the backup folder is not there yet: made as the backup pass makes
        // it (the server's group may write it), so that the fetched file can be restored.
        core_.datos.EnsureBackupFolder(folder_);
        const FetchOutcome outcome = core_.datos.FetchFromOffsite(request);
        // An empty backupFile marks a failed fetch; outcome.failure then says why.
        if (outcome.backupFile.empty()) {
            refuse("the fetch from the off-site copy failed: " + EscapeControls(outcome.failure));
            return std::nullopt;
        }
        const std::optional<NameStamp> stamp =
            RestoreChoice::CompanyBackupStamp(fileNameOf(outcome.backupFile), files_.namePart);
        // What came back is checked as a local file would be: a regular file, named as a backup of
        // this company, and no later than the asked time compared by minute.
        if (!IsRegularFile(outcome.backupFile) || !stamp ||
            (at && stamp->minuteKey() > at->minuteKey())) {
            refuse("the fetch from the off-site copy gave " + EscapeControls(outcome.backupFile) +
                   ", not a backup of " + company_ +
                   (at ? " at or before " + at->text() : std::string()));
            return std::nullopt;
        }
        return Chosen{outcome.backupFile, *stamp};
    }

    // The restore and its proof into `newFile`, in a section of the run log; true when
    // proved (the file online), false after the line that says why (nothing left).
    bool restoreAndProve(const Chosen& c, const std::string& databasePath,
                         const std::string& newFile) {
        MaintenanceLog& log = core_.log;
        // A run log that cannot be opened does not stop the restore; its lines then reach only the
        // activity.
        const bool logOpen = log.BeginPassRunLog(folder_, RestoreText::kHeader);
        const std::string begins = RestoreText::kBegins + company_ + RestoreText::kBackup +
                                   EscapeControls(c.file) + RestoreText::kInto +
                                   EscapeControls(newFile);
        if (logOpen) {
            log.WriteRunLog(begins);
        }
        log.AddActivity(begins);
        TDatosLic::VerifyResult result;
        std::string failure;
        // An exception and an unproved result both end up as the failure text; only an empty
        // failure counts as success.
        try {
            result = core_.datos.RestoreAndProve(company_, databasePath, c.file, newFile);
            failure = result.proved ? "" : result.failure;
        } catch (const std::exception& e) {
            failure = e.what();
        }
        const std::string end = failure.empty()
                                    ? RestoreText::kMade + company_ + ": " + EscapeControls(newFile)
                                    : RestoreText::kFailed + company_ + ": " + failure;
        if (logOpen) {
            // A write or close that raises resets the run log rather than leaving it open, and the
            // restore's own result stands.
            try {
                log.WriteRunLog(end);
                log.WriteRunLog(RestoreText::kFooter);
                log.CloseRunLog();
            } catch (const std::exception&) {
                log.ResetRunLog();
            }
        }
        log.AddActivity(end);

        // The backup and its time are printed whatever the outcome; the comparison only when it
        // has tables or the proof passed.
        out_ << "Backup:   " << EscapeControls(c.file) << '\n'
             << "Its time: " << c.stamp.text() << '\n';
        if (!result.comparison.tables.empty() || result.proved) {
            out_ << "Proof:\n";
            PrintComparison(out_, result);
        }
        out_ << std::flush;
        if (!failure.empty()) {
            // The message adds that nothing is left only when the new file is in fact gone.
            refuse("the restore of " + EscapeControls(c.file) + " into " + EscapeControls(newFile) +
                   " failed: " + ProofWordsInEnglish(failure) +
                   (PathExists(newFile) ? "" : "; nothing is left of it"));
            return false;
        }
        return true;
    }

    int beside(const Chosen& c) {
        // The database path derived from ARCHIVO; it must be a full path, since the restored file
        // is named after it.
        const std::string& databasePath = files_.namedAfter;
        if (!IsFullPath(databasePath)) {
            return refuse("ARCHIVO of " + company_ +
                          " is not the full path of a file here: " + EscapeControls(row_.archivo));
        }
        // The new file's name comes from the database's name and the backup's local time; a name
        // without ".GDB" gives no name at all.
        const std::optional<std::string> newFile =
            BackupNames::RecoveredFile(databasePath, RestoreChoice::LocalOf(c.stamp));
        if (!newFile) {
            return refuse("the database's file name holds no \".GDB\": " +
                          EscapeControls(databasePath));
        }
        // An existing file of that name ends the restore before anything is written.
        if (PathExists(*newFile)) {
            return refuse(EscapeControls(*newFile) +
                          " is there already; it is never overwritten (move it away first)");
        }
        if (!restoreAndProve(c, databasePath, *newFile)) {
            return 1;
        }
        // The lines above show the escaped path; the command line shows the raw path.
        out_ << "Restored: " << EscapeControls(*newFile) << " (online; the live database "
             << EscapeControls(databasePath) << " was not touched)\n"
             << "Open it:  " << (BackslashSeparatesPaths() ? "isql" : "isql-fb")
             << " -user SYSDBA localhost:" << *newFile << '\n'
             << std::flush;
        return 0;
    }

    // Order: warn, confirm, preflight, restore beside the real file, then swap; the live database
    // is not touched before SwapInPlace, and each refusal before it leaves the database as it was.
    int inPlace(const Chosen& c) {
        // Said before anything changes, and before the question.
        const std::string realPath = files_.namedAfter;
        // One moment names the files, so the Copia name told is the one used.
        const LocalDateTime namedAt = clock_.local();
        // These names serve only the warning; the names used come later from the path the
        // preflight resolves, with the same moment, so the Copia name told matches.
        const std::optional<BackupNames::RebuildNames> names =
            BackupNames::RebuildFiles(realPath, namedAt);
        if (!names) {
            return refuse("the database's file name holds no \".GDB\": " +
                          EscapeControls(realPath));
        }
        out_ << "In place of " << EscapeControls(realPath) << " (" << company_ << "): the backup "
             << EscapeControls(c.file) << " of " << c.stamp.text() << ".\n"
             << "Every write committed after " << c.stamp.text()
             << " is lost from the database; the former database stays as "
             << EscapeControls(names->copyFile) << ".\n"
             << std::flush;
        // --yes skips the question; without it a terminal is required and only the exact answer
        // "yes" goes on, so "y" or "YES" refuse.
        if (!request_.yes) {
            if (!interactive_) {
                return refuse("--in-place without a terminal needs --yes; nothing was changed");
            }
            out_ << "Type yes to go on: " << std::flush;
            std::string answer;
            std::getline(in_, answer);
            if (answer != "yes") {
                return refuse("not confirmed; nothing was changed");
            }
        }
        // A non-empty problem from the preflight stops the restore before any file is made.
        const PreflightOutcome preflight = core_.datos.InPlacePreflight(row_.archivo);
        if (!preflight.problem.empty()) {
            // Leading spaces of the problem text are dropped; a text of spaces alone is kept
            // whole, since npos falls back to position 0.
            const std::size_t text = preflight.problem.find_first_not_of(' ');
            return refuse("not restored in place: " +
                          preflight.problem.substr(text == std::string::npos ? 0 : text));
        }
        // The names of the file the checks found (links followed).
        const std::optional<BackupNames::RebuildNames> real =
            BackupNames::RebuildFiles(preflight.realPath, namedAt);
        if (!real) {
            return refuse("the database's file name holds no \".GDB\": " +
                          EscapeControls(preflight.realPath));
        }
        // As beside, the restore target must be a new file.
        if (PathExists(real->restoreFile)) {
            return refuse(EscapeControls(real->restoreFile) +
                          " is there already; it is never overwritten (move it away first)");
        }
        const std::string lost = RestoreText::kInPlaceBegins + company_ +
                                 RestoreText::kInPlaceLost + c.stamp.text() +
                                 RestoreText::kInPlaceKept + EscapeControls(real->copyFile);
        // The line about what is lost goes to the activity before the restore starts.
        core_.log.AddActivity(lost);
        if (!restoreAndProve(c, preflight.realPath, real->restoreFile)) {
            return 1;
        }
        // SwapInPlace gets the company, the resolved database path, the restored file and the name
        // the former database will keep.
        const InPlaceOutcome swap = core_.datos.SwapInPlace(
            {company_, preflight.realPath, real->restoreFile, real->copyFile});
        if (!swap.swapped) {
            std::string error;
            // After a failed swap the restored file is removed if still there; a removal that
            // fails adds its error to the refusal.
            const bool removed =
                !PathExists(real->restoreFile) || RemoveFile(real->restoreFile, error);
            core_.log.AddActivity(RestoreText::kInPlaceFailed + company_ + ": " + swap.failure);
            return refuse("the swap in place failed: " + swap.failure + "; " +
                          EscapeControls(preflight.realPath) + " is as it was" +
                          (removed ? ""
                                   : "; " + EscapeControls(real->restoreFile) +
                                         " could not be removed: " + error));
        }
        // Written only after the swap reports success.
        core_.log.AddActivity(RestoreText::kInPlaceDone + company_ + ": " +
                              EscapeControls(preflight.realPath));
        out_ << "In place: " << EscapeControls(preflight.realPath) << " now holds the backup "
             << EscapeControls(c.file) << " (" << c.stamp.text() << ")\n"
             << "Former:   " << EscapeControls(real->copyFile) << '\n'
             << std::flush;
        return 0;
    }

    // References borrowed from RunRestore, which outlives this object.
    const RestoreRequest& request_;
    ProgramCore& core_;
    const Clock& clock_;
    std::istream& in_;
    bool interactive_;
    std::ostream& out_;
    std::ostream& err_;
    // Set by run() before choose(); no other method may be called first.
    RestoreChoice::CompanyRow row_;
    std::string company_;
    BackupNames::CompanyFiles files_;
    std::string folder_;
};

}  // namespace

int RunRestore(const RestoreRequest& request, const EnvironmentSettings& settings,
               const Clock& clock, std::istream& in, bool interactive, std::ostream& out,
               std::ostream& err) {
    // The same first check as the other console front ends, before any object is made.
    if (const std::string problem = SettingsFileProblem(err); !problem.empty()) {
        err << "krvbackup: " << problem << '\n';
        return 1;
    }
    // Made first; once the core exists, a stop also sets its StopRequested flag.
    StopSignals signals;
    QuietActivity quiet;
    StreamActivity loud(err);
    StreamProgress progress(err);
    StreamBoxes boxes(err);
    // Without verbose the quiet sink takes the activity; settings errors still reach standard
    // error through the boxes.
    ActivitySink& activity = request.verbose ? static_cast<ActivitySink&>(loud) : quiet;
    const std::unique_ptr<ProgramCore> core =
        MakeCore(activity, boxes, settings, clock, err, "Error: ");
    if (!core) {
        return 1;
    }
    signals.alsoSet(&core->values.StopRequested);
    if (request.verbose) {
        core->datos.SetProgressSink(&progress);
    }
    // Admin settings are read before the lock is taken; any box shown by now refuses the restore.
    core->global.ReadAdminSettings();
    if (boxes.shown() > 0) {
        return 1;
    }
    // The lock lives until this function returns, so it covers the whole RestoreRun; an empty
    // error means another process holds it.
    std::string error;
    const std::optional<InstallationLock> lock =
        InstallationLock::TryAcquire(core->datos.InstallationLockPath(), error);
    if (!lock) {
        err << "krvbackup: " << (error.empty() ? HeadlessText::kAnotherRun : error) << '\n';
        return 1;
    }
    // The temporary RestoreRun only borrows objects that outlive this call.
    return RestoreRun(request, *core, clock, in, interactive, out, err).run();
}

}  // namespace krv
