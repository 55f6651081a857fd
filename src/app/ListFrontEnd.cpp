// `krvbackup --list`: reads the register, the backup folder, the database folders and the
// two state files, and prints what BackupList makes of them. Takes no lock and writes
// nothing, so it works while a run holds the lock.
#include <memory>

#include "app/ConsoleParts.h"
#include "app/RestoreFrontEnd.h"
#include "base/ControlEscape.h"
#include "maintenance/pass/BackupNames.h"
#include "maintenance/pass/MaintenanceSql.h"
#include "maintenance/restore/BackupList.h"
#include "maintenance/restore/ListText.h"
#include "platform/FileSystem.h"
#include "platform/VolumeSpace.h"

namespace krv {

namespace {

std::string trimmed(std::string text) {
    while (!text.empty() && text.back() == ' ') {
        text.pop_back();
    }
    return text;
}

std::vector<ListRow> listRows(const RowSet& rows) {
    std::vector<ListRow> list;
    for (const std::vector<FieldValue>& row : rows.rows) {
        if (row.size() < 5) {
            continue;
        }
        list.push_back({trimmed(row[0].AsString()), trimmed(row[1].AsShownText()),
                        trimmed(row[2].AsShownText()), trimmed(row[3].AsShownText()),
                        row[4].AsString()});
    }
    return list;
}

}  // namespace

int RunList(const std::string& company, bool json, const EnvironmentSettings& settings,
            const Clock& clock, std::ostream& out, std::ostream& err) {
    // What --check and --prune say when the settings file cannot be used.
    if (const std::string problem = SettingsFileProblem(err); !problem.empty()) {
        err << "krvbackup: " << problem << '\n';
        return 1;
    }
    // What the preparation would show (a settings error, an activity line) goes to
    // standard error, one line each; standard output holds the list alone.
    StreamActivity activity(err);
    StreamBoxes boxes(err);
    const std::unique_ptr<ProgramCore> core =
        MakeCore(activity, boxes, settings, clock, err, "Error: ");
    if (!core) {
        return 1;
    }

    // The register, read as the check reads it: nothing is made or added.
    RowSet rows;
    try {
        rows = core->datos.ConsultarRegistro(MaintenanceSql::kListQuery);
    } catch (const std::exception& e) {
        err << "krvbackup: " << ListText::kRegisterUnreadable << EscapeControls(e.what()) << '\n';
        return 1;
    }
    if (boxes.shown() > 0) {
        return 1;  // the settings' own error line says why
    }

    BackupListSources sources;
    sources.rows = listRows(rows);
    const std::vector<ListRow> chosen = RowsWithCode(sources.rows, company);
    if (!company.empty() && chosen.empty()) {
        err << "krvbackup: " << ListText::kUnknownCode << EscapeControls(company) << '\n';
        return 1;
    }
    sources.backupFolder = core->datos.BackupFolder();
    sources.backupNames = FolderEntryNames(sources.backupFolder, sources.backupFolderRead);
    sources.proofs = VerifyState(core->datos.VerifyStatePath()).Read(&sources.proofsRefusal);
    sources.offsiteCopies =
        OffsiteState(core->datos.OffsiteStatePath()).Read(&sources.offsiteRefusal);
    sources.folderNames = [](const std::string& folder, bool& read) {
        return FolderEntryNames(folder, read);
    };
    sources.fileStamp = [](const std::string& path) { return FileStampOf(path); };
    sources.companyFiles = [](const std::string& archivo) {
        return BackupNames::CompanyFilesOf(archivo);
    };

    const BackupList list = GatherBackupList(sources, chosen);
    out << (json ? BackupListJson(list) : BackupListText(list)) << std::flush;

    // The list is shown whole; what it could not know fails the command, so that a script
    // never takes "not proved yet" or "none" from a file it could not read.
    bool incomplete = false;
    if (!list.backupFolderRead) {
        err << "krvbackup: " << ListText::kBackupFolderNotRead << EscapeControls(list.backupFolder)
            << '\n';
        incomplete = true;
    }
    if (!list.proofsRefusal.empty()) {
        err << "krvbackup: " << ListText::kProofsRefused << EscapeControls(list.proofsRefusal)
            << '\n';
        incomplete = true;
    }
    if (!list.offsiteRefusal.empty()) {
        err << "krvbackup: " << ListText::kOffsiteRefused << EscapeControls(list.offsiteRefusal)
            << '\n';
        incomplete = true;
    }
    // A database folder that cannot be read (a lost disk) is what the list is there to
    // show: the list says so under the company, and the command does not fail for it.
    return incomplete ? 1 : 0;
}

}  // namespace krv
