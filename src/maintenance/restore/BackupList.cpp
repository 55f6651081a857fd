// The list of each company's backups: see BackupList.h.
#include "maintenance/restore/BackupList.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <set>

#include "base/Clock.h"
#include "base/ControlEscape.h"
#include "maintenance/offsite/OffsiteCheck.h"
#include "maintenance/restore/CompanyBackups.h"
#include "maintenance/restore/JsonText.h"
#include "maintenance/restore/ListText.h"
#include "maintenance/verify/VerifyCounts.h"

namespace krv {

namespace {

// The width a line of the text listing must fit in before its value is moved to a line of its own.
constexpr std::size_t kColumns = 80;

// "2024-05-03 14:30": the minute of a name's stamp, without its suffix.
std::string minuteText(const NameStamp& stamp) {
    // 32 bytes hold the 16 characters and NUL; snprintf truncates instead of overrunning if a
    // field is wider than expected.
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d", stamp.year, stamp.month, stamp.day,
                  stamp.hour, stamp.minute);
    return text;
}

// Same form as minuteText, so a proof's time reads like a backup's stamp, on the local clock.
std::string localText(std::int64_t seconds) {
    const LocalDateTime local =
        toLocal(std::chrono::system_clock::time_point(std::chrono::seconds(seconds)));
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d", local.year, local.month, local.day,
                  local.hour, local.minute);
    return text;
}

std::string folderOf(const std::string& path) {
    // The folder keeps its trailing separator, so appending a name makes a path; "" when the path
    // has neither "/" nor "\".
    const std::size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string nameOf(const std::string& path) {
    const std::size_t slash = path.find_last_of("/\\");
    // The whole path when it has no separator.
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The proofs' records by the backup's path.
using ProofsByPath = std::map<std::string, const VerifyRecord*>;

// The order matters: a refused state file makes every backup Unknown; a file that could not be
// looked at keeps the proof as constructed; then only a record matching the file as it is now
// counts.
ListedProof proofOf(const BackupListSources& sources, const ProofsByPath& proofs,
                    const ListedBackup& backup, const std::optional<FileStamp>& stamp) {
    ListedProof proof;
    if (!sources.proofsRefusal.empty()) {
        proof.state = ListedProof::State::Unknown;
        return proof;
    }
    if (!stamp) {
        return proof;
    }
    // The record of the file as it is now: a file of that name made again, or changed
    // since, has not been proved.
    const auto found = proofs.find(backup.path);
    if (found != proofs.end()) {
        const VerifyRecord& record = *found->second;
        // Both the size and the modified time must equal the record's; a backup rewritten under
        // the same name with another size is shown as not proved.
        if (record.bytes != stamp->bytes || record.fileSeconds != stamp->modifiedSeconds) {
            return proof;
        }
        if (record.proved()) {
            proof.state = ListedProof::State::Proved;
            proof.byRebuild = record.result == kVerifyByRebuild;
        } else if (record.failed()) {
            proof.state = ListedProof::State::Failed;
        } else {
            // A record that is neither proved nor failed is listed as not proved, without a time
            // or detail.
            return proof;  // only the counts its backup wrote
        }
        // The time and detail are only filled for a proved or failed record.
        proof.when = localText(record.whenSeconds);
        proof.detail = CountSummaryInEnglish(record.detail);
        return proof;
    }
    // No record for this path.
    return proof;
}

// See ListedOffsite. `sameMinute` is how many of the company's backups have this one's
// minute: the moment of the last successful copy has no suffix, so it names one backup
// only when no other has that minute.
ListedOffsite offsiteOf(const BackupListSources& sources, const OffsiteRecord* record,
                        const ListedBackup& backup, int sameMinute) {
    // Like proofOf: a refused state file gives Unknown for every backup, and a company without a
    // record keeps the default.
    ListedOffsite offsite;
    if (!sources.offsiteRefusal.empty()) {
        offsite.state = ListedOffsite::State::Unknown;
        return offsite;
    }
    if (record == nullptr) {
        return offsite;
    }
    const std::string minute = minuteText(backup.stamp);
    // The record names exactly this file, so the last copy's result applies to it directly.
    if (record->backupFile == backup.path) {
        if (record->succeeded) {
            offsite.state = ListedOffsite::State::Copied;
        } else {
            offsite.state = ListedOffsite::State::Failed;
            offsite.detail = OffsiteDetailInEnglish(record->detail);
        }
        return offsite;
    }
    // Both minutes are zero-padded "YYYY-MM-DD HH:MM", so comparing the strings compares the
    // times: a backup at 14:30 after a last good copy at 12:00 was never copied with success.
    if (record->lastOkMoment.empty() || minute > record->lastOkMoment) {
        return offsite;  // None: a copy of it that succeeded would have moved lastOkMoment
    }
    // Copied only when the minute equals the last good copy's and no other backup shares it; two
    // backups of one minute, or an older one that a later copy says nothing about, are Unknown.
    offsite.state = minute == record->lastOkMoment && sameMinute == 1
                        ? ListedOffsite::State::Copied
                        : ListedOffsite::State::Unknown;
    return offsite;
}

std::string trimmedRight(std::string text) {
    // Trailing spaces and NULs are stripped, so "01  " and "01" compare as the same code.
    while (!text.empty() && (text.back() == ' ' || text.back() == '\0')) {
        text.pop_back();
    }
    return text;
}

}  // namespace

std::vector<ListRow> RowsWithCode(const std::vector<ListRow>& rows, const std::string& codigo) {
    // An empty code selects every row.
    if (codigo.empty()) {
        return rows;
    }
    std::vector<ListRow> chosen;
    for (const ListRow& row : rows) {
        if (trimmedRight(row.codigo) == trimmedRight(codigo)) {
            chosen.push_back(row);
        }
    }
    return chosen;
}

// Only the rows given are listed, but codes are counted over all of sources.rows, so a code shared
// with an unlisted company still marks the listed one.
BackupList GatherBackupList(const BackupListSources& sources, const std::vector<ListRow>& rows) {
    BackupList list;
    list.backupFolder = sources.backupFolder;
    list.backupFolderRead = sources.backupFolderRead;
    list.proofsRefusal = sources.proofsRefusal;
    list.offsiteRefusal = sources.offsiteRefusal;

    std::map<std::string, int> codes;
    for (const ListRow& row : sources.rows) {
        ++codes[trimmedRight(row.codigo)];
    }
    ProofsByPath proofs;
    for (const VerifyRecord& record : sources.proofs) {
        // Keyed by path; a later record for the same path replaces an earlier one.
        proofs[record.backupFile] = &record;
    }
    // Each database folder is listed once, however many companies it holds.
    std::map<std::string, std::pair<std::vector<std::string>, bool>> folders;

    for (const ListRow& row : rows) {
        ListedCompany& company = list.companies.emplace_back();
        company.row = row;
        // A code held by more than one row makes the title add EMPRESAID and fiscal year so the
        // companies can be told apart.
        company.codeShared = codes[trimmedRight(row.codigo)] > 1;
        company.files = sources.companyFiles(row.archivo);

        const OffsiteRecord* record = nullptr;
        // No break: when several records carry the company's id, the last one is used.
        for (const OffsiteRecord& r : sources.offsiteCopies) {
            if (r.empresaId == row.empresaId) {
                record = &r;
            }
        }
        // How many backups share each minute, for offsiteOf's sameMinute.
        std::map<long long, int> minutes;
        // Without a name part no backups are looked for, and the company lists none.
        if (!company.files.namePart.empty()) {
            for (const CompanyBackup& found :
                 CompanyBackupsOf(sources.backupNames, company.files.namePart)) {
                ListedBackup& backup = company.backups.emplace_back();
                backup.name = found.name;
                // The path is the folder text followed by the name, by plain concatenation.
                backup.path = sources.backupFolder + found.name;
                backup.stamp = found.stamp;
                ++minutes[found.stamp.minuteKey()];
            }
        }
        for (ListedBackup& backup : company.backups) {
            // With no stamp the size stays unset, and proofOf gets the same empty stamp.
            const std::optional<FileStamp> stamp = sources.fileStamp(backup.path);
            if (stamp) {
                backup.bytes = stamp->bytes;
            }
            backup.proof = proofOf(sources, proofs, backup, stamp);
            // Run after the first loop so the minute counts are complete before any backup uses
            // them.
            backup.offsite = offsiteOf(sources, record, backup, minutes[backup.stamp.minuteKey()]);
        }

        // The former copies: the names the rebuild gives them, beside the database.
        const std::optional<BackupNames::RebuildNames> names =
            BackupNames::RebuildFiles(company.files.namedAfter, LocalDateTime{});
        // Only the copy file's name shape and folder are used here; the default LocalDateTime only
        // fills the names.
        const std::optional<CopyNameReading> own =
            names ? ReadCopyName(nameOf(names->copyFile)) : std::nullopt;
        // A server's alias or a bare name has no folder of its own to look in.
        if (!own || folderOf(names->copyFile).empty()) {
            continue;
        }
        company.copyFolder = folderOf(names->copyFile);
        // Each folder is read once: the first company on it reads the names and whether that
        // worked, later ones reuse both.
        auto [at, added] = folders.try_emplace(company.copyFolder);
        if (added) {
            // Starts true and is passed by reference for folderNames to report on.
            bool read = true;
            at->second.first = sources.folderNames(company.copyFolder, read);
            at->second.second = read;
        }
        company.copyFolderRead = at->second.second;
        for (const std::string& name : at->second.first) {
            const std::optional<CopyNameReading> copy = ReadCopyName(name);
            // Only names whose base is this company's own copy base belong to it.
            if (!copy || copy->base != own->base) {
                continue;
            }
            ListedFile& file = company.copies.emplace_back();
            file.name = name;
            file.path = company.copyFolder + name;
            file.stamp = copy->stamp;
            if (const std::optional<FileStamp> stamp = sources.fileStamp(file.path)) {
                file.bytes = stamp->bytes;
            }
        }
        // Newest first by order key; stable, so equal keys keep the folder's order.
        std::stable_sort(company.copies.begin(), company.copies.end(),
                         [](const ListedFile& a, const ListedFile& b) {
                             return a.stamp.orderKey() > b.stamp.orderKey();
                         });
    }
    return list;
}

namespace {

// A label and a value on one line when they fit in 80 columns; otherwise the label, and
// the value on a line of its own below it.
void labelled(std::string& out, const std::string& label, const std::string& value,
              const std::string& after = "") {
    // Escaping comes before measuring, so the width counts the escaped text; a value that does not
    // fit goes under the trimmed label, indented six spaces.
    const std::string shown = EscapeControls(value) + after;
    if (label.size() + shown.size() <= kColumns) {
        out += label + shown + "\n";
    } else {
        out += trimmedRight(label) + "\n      " + shown + "\n";
    }
}

std::string rightAligned(const std::string& text, std::size_t width) {
    // Text already as wide as the field, or wider, is kept whole.
    return text.size() >= width ? text : std::string(width - text.size(), ' ') + text;
}

// "    2024-05-03 14:30        1234567  NAME": the time, the size in bytes right-aligned,
// the name (on its own line when it would pass the 80th column).
void fileLine(std::string& out, const ListedFile& file) {
    // 4 + 16 + 2 + 13 + 2 gives 37 columns before the name, so a name up to 43 characters stays on
    // the line; an unknown size shows kSizeUnknown.
    const std::string start =
        "    " + minuteText(file.stamp) + "  " +
        rightAligned(file.bytes ? std::to_string(*file.bytes) : ListText::kSizeUnknown, 13) + "  ";
    const std::string name = EscapeControls(file.name);
    if (start.size() + name.size() <= kColumns) {
        out += start + name + "\n";
    } else {
        out += trimmedRight(start) + "\n      " + name + "\n";
    }
}

std::string proofWords(const ListedProof& proof) {
    switch (proof.state) {
        case ListedProof::State::Proved:
            // The detail follows a comma only when there is one.
            return (proof.byRebuild ? ListText::kProvedByRebuildOn : ListText::kProvedOn) +
                   proof.when + (proof.detail.empty() ? "" : ", " + EscapeControls(proof.detail));
        case ListedProof::State::Failed:
            return ListText::kFailedOn + proof.when + ": " + EscapeControls(proof.detail);
        case ListedProof::State::Unknown:
            return ListText::kProofUnknown;
        case ListedProof::State::NotProved:
            break;
    }
    // NotProved, and any value outside the switch, read as not proved.
    return ListText::kNotProved;
}

std::string offsiteWords(const ListedOffsite& offsite, bool refused) {
    switch (offsite.state) {
        case ListedOffsite::State::Copied:
            return ListText::kCopied;
        case ListedOffsite::State::Failed:
            return ListText::kCopyFailed + EscapeControls(offsite.detail);
        case ListedOffsite::State::Unknown:
            // Unknown reads one way when the state file was refused, another when the record could
            // not tell.
            return refused ? ListText::kCopyStateRefused : ListText::kCopyUnknown;
        case ListedOffsite::State::None:
            break;
    }
    return ListText::kNoCopy;
}

// The fixed keys the JSON form writes for each state; anything else is "not_proved".
const char* proofKey(ListedProof::State state) {
    switch (state) {
        case ListedProof::State::Proved:
            return "proved";
        case ListedProof::State::Failed:
            return "failed";
        case ListedProof::State::Unknown:
            return "unknown";
        case ListedProof::State::NotProved:
            break;
    }
    return "not_proved";
}

const char* offsiteKey(ListedOffsite::State state) {
    switch (state) {
        case ListedOffsite::State::Copied:
            return "copied";
        case ListedOffsite::State::Failed:
            return "failed";
        case ListedOffsite::State::Unknown:
            return "unknown";
        case ListedOffsite::State::None:
            break;
    }
    return "none";
}

std::string companyTitle(const ListedCompany& c) {
    std::string title = EscapeControls(c.row.codigo) + " - " + EscapeControls(c.row.nombre);
    if (c.codeShared) {
        // An empty fiscal year shows as "-".
        title += " (EMPRESAID " + EscapeControls(c.row.empresaId) + ", fiscal year " +
                 (c.row.anofis.empty() ? std::string("-") : EscapeControls(c.row.anofis)) + ")";
    }
    return title;
}

std::optional<std::string> unlessEmpty(const std::string& text) {
    // Lets the JSON write null instead of an empty string.
    return text.empty() ? std::nullopt : std::optional<std::string>(text);
}

}  // namespace

std::string BackupListText(const BackupList& list) {
    std::string out;
    // The refusals and an unreadable backup folder come before any company.
    if (!list.proofsRefusal.empty()) {
        out += ListText::kProofsRefused + EscapeControls(list.proofsRefusal) + "\n";
    }
    if (!list.offsiteRefusal.empty()) {
        out += ListText::kOffsiteRefused + EscapeControls(list.offsiteRefusal) + "\n";
    }
    if (!list.backupFolderRead) {
        labelled(out, ListText::kBackupFolderNotRead, list.backupFolder);
    }
    if (list.companies.empty()) {
        out += std::string(ListText::kNoCompany) + "\n";
    }
    // A blank line separates the companies, and separates the first one too when notices were
    // printed above it.
    bool first = out.empty();
    for (const ListedCompany& c : list.companies) {
        if (!first) {
            out += "\n";
        }
        first = false;
        out += companyTitle(c) + "\n";
        if (c.row.archivo.empty()) {
            out += std::string(ListText::kNoDatabase) + "\n";
        } else {
            labelled(out, ListText::kDatabase, c.row.archivo);
            // The name the backups follow is shown only when it differs from the database.
            if (c.files.namedAfter != c.row.archivo) {
                labelled(out, ListText::kNamedAfter, c.files.namedAfter);
            }
            if (!c.files.problem.empty()) {
                labelled(out, ListText::kLinksNotFollowed, c.files.problem);
            }
        }
        if (c.backups.empty()) {
            out += std::string(ListText::kNoBackups) + "\n";
        } else {
            labelled(out, ListText::kBackupsIn, list.backupFolder, ", newest first");
            for (const ListedBackup& b : c.backups) {
                fileLine(out, b);
                out += ListText::kProof + proofWords(b.proof) + "\n";
                // Passing whether the state file was refused lets Unknown say why.
                out += ListText::kOffsite + offsiteWords(b.offsite, !list.offsiteRefusal.empty()) +
                       "\n";
            }
        }
        // An unreadable folder is reported before checking for copies, so it is not shown as
        // having none.
        if (!c.copyFolderRead) {
            labelled(out, ListText::kFormerCopiesIn, c.copyFolder, ":");
            out += std::string(ListText::kFolderNotRead) + "\n";
        } else if (c.copies.empty()) {
            out += std::string(ListText::kNoFormerCopies) + "\n";
        } else {
            labelled(out, ListText::kFormerCopiesIn, c.copyFolder, ", newest first");
            for (const ListedFile& f : c.copies) {
                fileLine(out, f);
            }
        }
    }
    return out;
}

std::string BackupListJson(const BackupList& list) {
    // One object per company; each repeats the list-wide folder and refusal fields.
    std::string out = "[";
    bool first = true;
    for (const ListedCompany& c : list.companies) {
        std::string backups;
        for (const ListedBackup& b : c.backups) {
            JsonObject proof;
            proof.text("state", proofKey(b.proof.state))
                .boolean("by_rebuild", b.proof.byRebuild)
                .textOrNull("when", unlessEmpty(b.proof.when))
                .textOrNull("detail", unlessEmpty(b.proof.detail));
            JsonObject offsite;
            offsite.text("state", offsiteKey(b.offsite.state))
                .textOrNull("detail", unlessEmpty(b.offsite.detail));
            JsonAppend(backups, JsonObject()
                                    .text("file", b.name)
                                    .text("path", b.path)
                                    .text("time", minuteText(b.stamp))
                                    .numberOrNull("bytes", b.bytes)
                                    .raw("proof", proof.str())
                                    .raw("offsite", offsite.str())
                                    .str());
        }
        std::string copies;
        for (const ListedFile& f : c.copies) {
            JsonAppend(copies, JsonObject()
                                   .text("file", f.name)
                                   .text("path", f.path)
                                   .text("time", minuteText(f.stamp))
                                   .numberOrNull("bytes", f.bytes)
                                   .str());
        }
        JsonObject company;
        company.text("codigo", c.row.codigo)
            .text("nombre", c.row.nombre)
            .text("empresa_id", c.row.empresaId)
            .text("anofis", c.row.anofis)
            .boolean("code_shared", c.codeShared)
            .text("database", c.row.archivo)
            .text("named_after", c.files.namedAfter)
            .textOrNull("links_problem", unlessEmpty(c.files.problem))
            .text("backup_folder", list.backupFolder)
            .boolean("backup_folder_read", list.backupFolderRead)
            .textOrNull("proofs_refused", unlessEmpty(list.proofsRefusal))
            .textOrNull("offsite_refused", unlessEmpty(list.offsiteRefusal))
            .raw("backups", "[" + backups + "]")
            .text("copies_folder", c.copyFolder)
            .boolean("copies_folder_read", c.copyFolderRead)
            .raw("copies", "[" + copies + "]");
        // Each company after the first is preceded by a comma, and each starts on its own line.
        out += (first ? "\n" : ",\n") + company.str();
        first = false;
    }
    // An empty list gives "[]"; otherwise the closing bracket goes on its own line.
    out += first ? "]\n" : "\n]\n";
    return out;
}

}  // namespace krv
