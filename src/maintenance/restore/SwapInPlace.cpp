// TDatosLic's in-place swap (InPlaceSwap.h): a restored and proved file put in place of a
// company's live database while the database service keeps running for the others.
//
// It is the rebuild's swap (RebuildTurn.cpp) without the service stop: the one database
// is shut down (full shutdown: every attachment forced off, none let in), the database
// is renamed to the copy name and the restored file to the database's path, each rename
// without replacing, and the restored database comes online at the path while the former
// one is brought online under the copy name, for the operator to fetch what was written
// after the backup. As a last guard the restored file's next-transaction number is read
// before the shutdown and again right before the renames; the swap is refused if it
// moved (someone attached to the restore name and wrote).
//
// The rebuild's journal names the files from before the shutdown until the database is
// online at its path, with the rebuild's own names, so that a kill anywhere is put right
// at the next start as for a rebuild (CycleRecovery.h): the database online at its path,
// the former or the restored one, a restore file that was not swapped in removed, and
// the copy, when the swap was made, online. Whatever fails here is put right the same way
// at once.
#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <vector>

#include "base/ControlEscape.h"
#include "base/KrvError.h"
#include "maintenance/pass/MaintenanceSql.h"
#include "maintenance/pass/TDatosLic.h"
#include "maintenance/rebuild/CycleRecovery.h"
#include "maintenance/rebuild/CycleText.h"
#include "maintenance/rebuild/JournalCheck.h"
#include "maintenance/rebuild/RebuildTurn.h"
#include "maintenance/restore/InPlaceText.h"
#include "platform/FileSystem.h"

namespace krv {

namespace {

class InPlaceSwap {
public:
    InPlaceSwap(TurnHost& host, const InPlaceFiles& files) : host_(host), files_(files) {}

    InPlaceOutcome run() {
        outcome_ = {};
        bothLogs(InPlaceText::kStarts + files_.company + ": " +
                 EscapeControls(files_.restoredFile) + " -> " +
                 EscapeControls(files_.databasePath));
        if (!mayBegin() || !beginJournal()) {
            return outcome_;
        }
        bool swapped = shutDown() && restoredUnchanged() && renameBoth();
        if (swapped && !restoredOnline()) {
            swapped = false;
            renameBack();
        }
        if (swapped) {
            // From here on the restored database is the company's: the putting right
            // keeps it and only brings the former one online under the copy name.
            outcome_.swapped = true;
            copyOnline();
        }
        // The database online at its path and, when not swapped, the restore file
        // removed; the journal ends when that holds.
        const bool settled = journal_->finish();
        if (swapped) {
            bothLogs(InPlaceText::kDone + files_.company);
        } else {
            bothLogs(InPlaceText::kNotDone + files_.company + ": " + EscapeControls(why_));
        }
        if (!settled && !swapped) {
            bothLogs(InPlaceText::kNotPutBack + EscapeControls(files_.databasePath));
            outcome_.failure += InPlaceText::kFailNotPutBack;
        }
        return outcome_;
    }

    // Whether the restored file is at the database's path, whatever the swap got to.
    bool swapped() const {
        return !restoredId_.empty() && FileIdentity(files_.databasePath) == restoredId_;
    }

private:
    // A refusal before anything is touched: the log's reason and the command line's.
    bool refuse(const std::string& reason, const std::string& failure) {
        bothLogs(InPlaceText::kRefused + files_.company + ": " + EscapeControls(reason));
        outcome_.failure = failure;
        return false;
    }
    // A step that failed once the journal is kept: it is put back by the journal.
    bool fail(const std::string& reason, const std::string& failure) {
        why_ = reason;
        outcome_.failure = failure;
        return false;
    }

    bool mayBegin() {
        const std::string& database = files_.databasePath;
        const std::string& restored = files_.restoredFile;
        if (!IsRegularFile(database)) {
            return refuse(InPlaceText::kNoDatabase + database,
                          InPlaceText::kFailNoDatabase + database);
        }
        if (!IsRegularFile(restored)) {
            return refuse(InPlaceText::kNoRestored + restored,
                          InPlaceText::kFailNoRestored + restored);
        }
        restoredId_ = FileIdentity(restored);
        if (restoredId_ == FileIdentity(database)) {
            return refuse(InPlaceText::kSameFile + restored, InPlaceText::kFailSameFile + restored);
        }
        // The journal names nothing that the putting right at the next start would refuse
        // to act on (a company's database and the rebuild's names for it): a kill would
        // leave the database shut down.
        std::vector<std::string> registerPaths;
        try {
            for (const auto& row :
                 host_.readRegister(MaintenanceSql::kRegisterDatabasePaths).rows) {
                registerPaths.push_back(row.at(0).AsString());
                std::string error;
                if (const std::optional<std::string> real =
                        ResolveLinks(registerPaths.back(), error)) {
                    registerPaths.push_back(*real);
                }
            }
        } catch (const std::exception& e) {
            return refuse(CycleText::kRegisterUnreadable + std::string(e.what()),
                          InPlaceText::kFailRegister + std::string(e.what()));
        }
        const std::string problem =
            JournalContentProblem({database, files_.copyFile, restored, "", ""}, registerPaths);
        if (!problem.empty()) {
            return refuse(problem, InPlaceText::kFailNames + problem);
        }
        if (PathExists(files_.copyFile)) {
            return refuse(InPlaceText::kCopyTaken + files_.copyFile,
                          InPlaceText::kFailCopyTaken + files_.copyFile);
        }
        if (const std::optional<CycleJournals::Pending> blocking =
                host_.journals().blocking(database)) {
            return refuse(CycleText::kUnresolvedJournal + blocking->path,
                          InPlaceText::kFailJournalLeft + blocking->path);
        }
        CompanyDatabase server = host_.companyDatabase();
        try {
            const DatabaseHeader header = server.Header(database);
            if (header.shutDown) {
                // Shut down by an administrator: putting things back would bring it online.
                return refuse(
                    InPlaceText::kAlreadyShutDown + database + " (" + header.attributes + ")",
                    InPlaceText::kFailAlreadyShutDown + database);
            }
        } catch (const std::exception& e) {
            return refuse(InPlaceText::kHeaderUnreadable + database + ": " + e.what(),
                          InPlaceText::kFailHeader + database + ": " + e.what());
        }
        try {
            restoredAt_ = server.Header(restored).nextTransaction;
        } catch (const std::exception& e) {
            return refuse(InPlaceText::kHeaderUnreadable + restored + ": " + e.what(),
                          InPlaceText::kFailHeader + restored + ": " + e.what());
        }
        return true;
    }

    bool beginJournal() {
        JournalEntry entry{files_.databasePath, files_.copyFile, files_.restoredFile, "", ""};
        entry.copyOnline = true;
        try {
            const CycleJournal journal = host_.journals().forDatabase(files_.databasePath);
            TurnHost& host = host_;
            journal_.emplace(
                journal, entry, [&host, journal](const JournalEntry& pending, bool touched) {
                    return CycleRecovery(host).putBack(journal, pending, false, touched);
                });
        } catch (const std::exception& e) {
            return refuse(InPlaceText::kJournalFailed + std::string(e.what()),
                          InPlaceText::kFailJournal + std::string(e.what()));
        }
        return true;
    }

    bool shutDown() {
        journal_->touch();
        try {
            host_.companyDatabase().Shutdown(files_.databasePath);
        } catch (const std::exception& e) {
            return fail(CycleText::kCannotFreeze + std::string(e.what()),
                        InPlaceText::kFailShutdown + std::string(e.what()));
        }
        bothLogs(InPlaceText::kShutDown + EscapeControls(files_.databasePath));
        return true;
    }

    bool restoredUnchanged() {
        try {
            const std::uint64_t now =
                host_.companyDatabase().Header(files_.restoredFile).nextTransaction;
            if (now != restoredAt_) {
                const std::string numbers =
                    std::to_string(restoredAt_) + " / " + std::to_string(now);
                return fail(InPlaceText::kRestoredChanged + numbers,
                            InPlaceText::kFailRestoredChanged + numbers);
            }
        } catch (const std::exception& e) {
            return fail(InPlaceText::kHeaderUnreadable + files_.restoredFile + ": " + e.what(),
                        InPlaceText::kFailHeader + files_.restoredFile + ": " + e.what());
        }
        return true;
    }

    // The two renames; on failure the former database is back at its path (or the
    // journal's putting right brings it back from the copy name).
    bool renameBoth() {
        const std::string& database = files_.databasePath;
        std::string error;
        if (PathExists(files_.copyFile)) {
            return fail(InPlaceText::kCopyTaken + files_.copyFile,
                        InPlaceText::kFailCopyTaken + files_.copyFile);
        }
        // The file whose header was read, not one put at its name since.
        if (FileIdentity(files_.restoredFile) != restoredId_) {
            return fail(InPlaceText::kRestoredReplaced + files_.restoredFile,
                        InPlaceText::kFailRestoredReplaced + files_.restoredFile);
        }
        if (!host_.rename(database, files_.copyFile, error)) {
            return fail(CycleText::kRenameFailed + error, InPlaceText::kFailRename + error);
        }
        bothLogs(InPlaceText::kRenamed + EscapeControls(database + " -> " + files_.copyFile));
        if (!host_.rename(files_.restoredFile, database, error)) {
            std::string undoError;
            const bool undone = host_.rename(files_.copyFile, database, undoError);
            SyncFolderOf(database);
            bothLogs(CycleText::kRenameFailed + EscapeControls(error));
            bothLogs(undone ? CycleText::kOriginalKept + EscapeControls(database)
                            : CycleText::kOriginalMoved +
                                  EscapeControls(files_.copyFile + " (" + undoError + ")"));
            return fail(CycleText::kRenameFailed + error, InPlaceText::kFailRename + error);
        }
        SyncFolderOf(database);
        bothLogs(InPlaceText::kRenamed + EscapeControls(files_.restoredFile + " -> " + database));
        return true;
    }

    // The restore left its file online; brought online only when it is not.
    bool restoredOnline() {
        try {
            host_.companyDatabase().BringOnline(files_.databasePath);
        } catch (const std::exception& e) {
            return fail(CycleText::kStillShutDown + files_.databasePath + " " + e.what(),
                        InPlaceText::kFailOnline + std::string(e.what()));
        }
        bothLogs(InPlaceText::kRestoredOnline + EscapeControls(files_.databasePath));
        return true;
    }

    // The restored database would not come online: each file back under its name, so
    // that the journal's putting right brings the former one online at the path and
    // removes the restored one.
    void renameBack() {
        const std::string& database = files_.databasePath;
        std::string error;
        try {
            host_.companyDatabase().Shutdown(database);
        } catch (const std::exception&) {
            // Not online, which is why it is renamed back.
        }
        if (host_.rename(database, files_.restoredFile, error) &&
            host_.rename(files_.copyFile, database, error)) {
            SyncFolderOf(database);
            bothLogs(InPlaceText::kUnswapped + EscapeControls(database));
        } else {
            SyncFolderOf(database);
            bothLogs(CycleText::kRenameFailed + EscapeControls(error));
        }
    }

    // The former database, shut down under the copy name, online for the operator.
    void copyOnline() {
        try {
            host_.companyDatabase().BringOnline(files_.copyFile);
            bothLogs(InPlaceText::kCopyOnline + EscapeControls(files_.copyFile));
        } catch (const std::exception& e) {
            bothLogs(InPlaceText::kCopyShutDown + EscapeControls(files_.copyFile) + " " +
                     EscapeControls(e.what()));
        }
    }

    void bothLogs(const std::string& line) {
        host_.log().WriteRunLog(line);
        host_.log().AddActivity(line);
    }

    TurnHost& host_;
    const InPlaceFiles& files_;
    std::optional<TurnJournal> journal_;
    std::uint64_t restoredAt_ = 0;
    std::string restoredId_;
    std::string why_;
    InPlaceOutcome outcome_;
};

}  // namespace

InPlaceOutcome TDatosLic::SwapInPlace(const InPlaceFiles& files) {
    InPlaceOutcome outcome;
    // The caller's run log, or one of the swap's own in the backup folder.
    const bool ownRunLog = !log_.IsRunLogOpen();
    if (ownRunLog) {
        try {
            if (backupFolder_.empty()) {
                throw KrvError("RUTABACKUP");
            }
            if (!IsFolder(backupFolder_)) {
                EnsureBackupFolder(backupFolder_);
            }
            log_.OpenRunLog(backupFolder_);
        } catch (const std::exception& e) {
            log_.ResetRunLog();
            log_.AddActivity(InPlaceText::kRefused + files.company + ": " +
                             InPlaceText::kRunLogFailed + EscapeControls(e.what()));
            outcome.failure = InPlaceText::kFailRunLog + std::string(e.what());
            return outcome;
        }
    }
    {
        InPlaceSwap swap(*this, files);
        try {
            outcome = swap.run();
        } catch (const std::exception& e) {
            // A log that cannot be written: the journal puts back what it names as the
            // swap ends here, keeping the restored database once it is at the path.
            outcome.swapped = swap.swapped();
            outcome.failure = outcome.swapped ? std::string() : std::string(e.what());
        }
    }
    if (ownRunLog) {
        try {
            log_.CloseRunLog();
        } catch (const std::exception&) {
            log_.ResetRunLog();
        }
    }
    return outcome;
}

}  // namespace krv
