// The names of the files a pass makes: backup files in the backup folder, and the
// restore and copy files beside a company's database.
#pragma once

#include <optional>
#include <string>

#include "base/Clock.h"

namespace krv::BackupNames {

// The file a company's files are named after: its backups ("{name}-..."), its restore,
// copy and hidden files ("{base}Copia-..." beside it). Every step that makes or looks for
// them asks here, so a database reached through a link (ARCHIVO a link, or a folder on the
// way) is named after the file the link leads to, as the rebuild works on that file,
// whatever ARCHIVO's own name is. A server's alias or a relative name (not a full path)
// is named as it stands.
struct CompanyFiles {
    // ARCHIVO with every link in its path followed; ARCHIVO itself when it is not a full
    // path or its links cannot be followed.
    std::string namedAfter;
    std::string namePart;  // NamePart(namedAfter)
    // Why ARCHIVO's links could not be followed (a folder on the way that cannot be
    // resolved, links that go round): then the names are ARCHIVO's own, and a file
    // named after where a link led before is not found. "" otherwise.
    std::string problem;
};
CompanyFiles CompanyFilesOf(const std::string& archivo);

// The database file's name without its last four characters (the extension and its
// dot): the text after the last "/" or "\" before the path's last character, up to
// four characters before the end. A path without a separator gives its own first part.
std::string NamePart(const std::string& databasePath);

// "HHmm" of a local time.
std::string TimeHHmm(const LocalDateTime& at);
// "yyyymmdd" of a local date.
std::string DateYMD(const LocalDateTime& at);

// "{folder}{name}-{yyyymmdd}-{HHmm}.GBK"
std::string BackupFile(const std::string& folder, const std::string& namePart,
                       const LocalDateTime& at);

// The backup file's name, or, when a file of that name exists already, the first free
// one of "{...}-{HHmm}-2.GBK", "-3", ... so that no earlier backup is ever replaced.
std::string FreeBackupFile(const std::string& folder, const std::string& namePart,
                           const LocalDateTime& at);

struct RebuildNames {
    std::string restoreFile;  // {base}Restore-{yyyymmdd}-{HHmm}.GDB
    std::string copyFile;     // {base}Copia-{yyyymmdd}-{HHmm}.GDB
    // The name under which the database is backed up while an empty shut-down database
    // stands at its path: {base}Congelada-{yyyymmdd}-{HHmm}.GDB
    std::string hiddenFile;
};

// The restore and copy names of a database path: the base is the path cut just before
// the first ".GDB" (any letter case) of its file name, with that name in capitals; the
// folder keeps its letter case, so both files land in the database's own folder. None
// when the file name holds no ".GDB".
std::optional<RebuildNames> RebuildFiles(const std::string& databasePath, const LocalDateTime& at);

// The file a backup is restored into beside the database, the live one left as it is:
// {base}Recuperada-{yyyymmdd}-{HHmm}.GDB, the base formed as RebuildFiles forms it and
// the stamp the backup's own (the moment of its name). None when the file name holds no
// ".GDB".
std::optional<std::string> RecoveredFile(const std::string& databasePath,
                                         const LocalDateTime& backupTime);

}  // namespace krv::BackupNames
