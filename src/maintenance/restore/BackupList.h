// What `krvbackup --list` shows: each company of the register with its database, its
// backups in the backup folder newest first, what the proofs' and the off-site copies'
// state files know of each, and the database's former copies. Gathered from what the
// front end has read (the register's rows, the folders' names, the files' sizes and times,
// the state files' records), so nothing here reads or writes anything; then shown as text
// for people (80 columns) or as JSON for scripts.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "maintenance/offsite/OffsiteState.h"
#include "maintenance/pass/BackupNames.h"
#include "maintenance/retention/Retention.h"
#include "maintenance/verify/VerifyState.h"
#include "platform/VolumeSpace.h"

namespace krv {

// A row of the register as the list reads it (MaintenanceSql::kListQuery), as text.
struct ListRow {
    std::string empresaId;
    std::string codigo;  // as people read it, trailing blanks cut
    std::string nombre;  // as people read it, trailing blanks cut
    std::string anofis;
    std::string archivo;  // the bytes the server keeps
};

// What the proofs' state file says of one backup as it is now.
struct ListedProof {
    enum class State {
        NotProved,  // no proof recorded for the file as it is now (size and time)
        Proved,     // a proof, or the rebuild that restored it, succeeded
        Failed,     // its last proof failed
        Unknown,    // the state file is refused: nothing is known
    };
    State state = State::NotProved;
    bool byRebuild = false;
    std::string when;    // "2024-05-03 14:35" (local time) for Proved and Failed
    std::string detail;  // Proved: "12 tables, 3456 records"; Failed: the first reason
};

// What the off-site copies' state file says of one backup. The file keeps only the last
// copy of each company (and the moment of its last copy that succeeded), so most backups
// can be neither called copied nor not copied.
struct ListedOffsite {
    enum class State {
        Copied,   // the company's last copy, or its last copy that succeeded, was this one
        Failed,   // the company's last copy was of this backup and failed
        None,     // no copy of it succeeded: newer than the company's last successful copy
                  // (or the company has none recorded, or there is no state file)
        Unknown,  // older than the last successful copy (the file keeps no earlier ones),
                  // or the state file is refused
    };
    State state = State::None;
    std::string detail;  // Failed: how the copy program ended
};

struct ListedFile {
    std::string name;                    // in its folder
    std::string path;                    // folder and name
    NameStamp stamp;                     // the moment of its name
    std::optional<std::uint64_t> bytes;  // none when it could not be read
};

struct ListedBackup : ListedFile {
    ListedProof proof;
    ListedOffsite offsite;
};

struct ListedCompany {
    ListRow row;
    bool codeShared = false;  // another row has the same CODIGO: EMPRESAID and ANOFIS tell
    // The names the company's files are made after (ARCHIVO's links followed).
    BackupNames::CompanyFiles files;
    std::vector<ListedBackup> backups;  // newest first
    std::string copyFolder;             // the database's folder, where its Copia files are
    bool copyFolderRead = true;
    std::vector<ListedFile> copies;  // "{base}Copia-{yyyymmdd}-{HHmm}.GDB", newest first
};

struct BackupList {
    std::string backupFolder;
    bool backupFolderRead = true;
    // Why a state file is refused (then every proof, or off-site copy, is Unknown).
    std::string proofsRefusal;
    std::string offsiteRefusal;
    std::vector<ListedCompany> companies;
};

// What the front end read, and how to look at a folder and a file.
struct BackupListSources {
    std::vector<ListRow> rows;  // in the register's order
    std::string backupFolder;   // ends in a separator
    std::vector<std::string> backupNames;
    bool backupFolderRead = true;
    std::vector<VerifyRecord> proofs;
    std::string proofsRefusal;
    std::vector<OffsiteRecord> offsiteCopies;
    std::string offsiteRefusal;
    // The names in a folder ("read" false when it cannot be listed), and a file's size and
    // time; each folder is asked once.
    std::function<std::vector<std::string>(const std::string& folder, bool& read)> folderNames;
    std::function<std::optional<FileStamp>(const std::string& path)> fileStamp;
    // The names a database's files are made after (BackupNames::CompanyFilesOf).
    std::function<BackupNames::CompanyFiles(const std::string& archivo)> companyFiles;
};

// The rows whose CODIGO is `codigo` (every row when it is empty), in the sources' order.
std::vector<ListRow> RowsWithCode(const std::vector<ListRow>& rows, const std::string& codigo);

// The list of the given rows (a subset of sources.rows, whose CODIGO sharing is looked at
// over all of sources.rows).
BackupList GatherBackupList(const BackupListSources& sources, const std::vector<ListRow>& rows);

// The list for people, in lines of at most 80 columns but for long paths and names,
// which stand on lines of their own.
std::string BackupListText(const BackupList& list);
// The list for scripts: a JSON array with one object per company (OPERATOR.md "The list
// of backups" names the keys), ending in a line end.
std::string BackupListJson(const BackupList& list);

}  // namespace krv
