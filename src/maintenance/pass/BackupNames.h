// The names of the files a pass makes: backup files in the backup folder, and the
// restore and copy files beside a company's database.
#pragma once

#include <optional>
#include <string>

#include "base/Clock.h"

namespace krv::BackupNames {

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

}  // namespace krv::BackupNames
