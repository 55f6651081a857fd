/*
 * Builds the names of the files that a pass makes or looks for. CompanyFilesOf follows the links
 * of a full path and derives the name part from the resolved file. BackupFile and FreeBackupFile
 * join the folder, the name part and a "yyyymmdd-HHmm" stamp. besideBase gives the base that both
 * RecoveredFile and RebuildFiles put in front of their stamped ".GDB" names.
 */
#include "maintenance/pass/BackupNames.h"

#include "platform/FileSystem.h"
#include "settings/TGlobal.h"
#include "settings/TextRoutines.h"

namespace krv::BackupNames {

namespace {
bool isSeparator(char c) {
    return c == '/' || c == '\\';
}

}  // namespace

std::string NamePart(const std::string& databasePath) {
    const std::size_t size = databasePath.size();
    // A path of four characters or fewer leaves no name in front of a four-character extension, so
    // the result is empty.
    if (size <= 4) {
        return {};
    }
    std::size_t start = 0;
    // Searched leftwards from the second-to-last character.
    for (std::size_t i = size - 1; i-- > 0;) {
        if (isSeparator(databasePath[i])) {
            start = i + 1;
            break;
        }
    }
    const std::size_t end = size - 4;
    // When the cut ends at or before the start, the result is empty. For example, "/a/.GDB" has
    // start 3 and end 3.
    return end > start ? databasePath.substr(start, end - start) : std::string();
}

CompanyFiles CompanyFilesOf(const std::string& archivo) {
    CompanyFiles files{archivo, {}, {}};
    // Only full paths are resolved; when resolving fails, the names stay ARCHIVO's own and the
    // error is kept.
    if (IsFullPath(archivo)) {
        std::string error;
        if (const std::optional<std::string> real = ResolveLinks(archivo, error)) {
            files.namedAfter = *real;
        } else {
            files.problem = error;
        }
    }
    files.namePart = NamePart(files.namedAfter);
    return files;
}

std::string TimeHHmm(const LocalDateTime& at) {
    return TGlobal::ZeroPad(at.hour, 2) + TGlobal::ZeroPad(at.minute, 2);
}

std::string DateYMD(const LocalDateTime& at) {
    return TGlobal::ZeroPad(TGlobal::YearOfDate(at), 4) +
           TGlobal::ZeroPad(TGlobal::MonthOfDate(at), 2) +
           TGlobal::ZeroPad(TGlobal::DayOfDate(at), 2);
}

std::string BackupFile(const std::string& folder, const std::string& namePart,
                       const LocalDateTime& at) {
    // The folder is joined without adding a separator, so it must already end in one. For example,
    // "/bk/", "EMP" and 2024-05-03 14:30 give "/bk/EMP-20240503-1430.GBK".
    return folder + namePart + "-" + DateYMD(at) + "-" + TimeHHmm(at) + ".GBK";
}

std::string FreeBackupFile(const std::string& folder, const std::string& namePart,
                           const LocalDateTime& at) {
    const std::string stem = folder + namePart + "-" + DateYMD(at) + "-" + TimeHHmm(at);
    std::string candidate = stem + ".GBK";
    // The loop stops at the first name that does not exist. For example, if the plain name and
    // "-2" both exist, the result ends in "-3.GBK".
    for (int n = 2; PathExists(candidate); ++n) {
        candidate = stem + "-" + std::to_string(n) + ".GBK";
    }
    return candidate;
}

namespace {

// The base of the names beside a database: the path cut just before the first ".GDB"
// (any letter case) of its file name, with that name in capitals. ".GDB" is looked for
// in the file name only, so that every file lands in the database's own folder; the
// folder keeps its letter case.
std::optional<std::string> besideBase(const std::string& databasePath) {
    std::size_t nameStart = 0;
    // Unlike NamePart, this search starts at the last character.
    for (std::size_t i = databasePath.size(); i-- > 0;) {
        if (isSeparator(databasePath[i])) {
            nameStart = i + 1;
            break;
        }
    }
    const std::string name = UpperAscii(databasePath.substr(nameStart));
    // Only the capitalised file name is searched, and the first ".GDB" wins. For example,
    // "/Data/emp.gdb.old" gives "/Data/EMP".
    const std::size_t gdb = name.find(".GDB");
    if (gdb == std::string::npos) {
        return std::nullopt;
    }
    return databasePath.substr(0, nameStart) + name.substr(0, gdb);
}

}  // namespace

std::optional<std::string> RecoveredFile(const std::string& databasePath,
                                         const LocalDateTime& backupTime) {
    const std::optional<std::string> base = besideBase(databasePath);
    if (!base) {
        return std::nullopt;
    }
    // For example, the base "/Data/EMP" and a backup at 2024-05-03 14:30 give
    // "/Data/EMPRecuperada-20240503-1430.GDB".
    return *base + "Recuperada-" + DateYMD(backupTime) + "-" + TimeHHmm(backupTime) + ".GDB";
}

std::optional<RebuildNames> RebuildFiles(const std::string& databasePath, const LocalDateTime& at) {
    const std::optional<std::string> found = besideBase(databasePath);
    if (!found) {
        return std::nullopt;
    }
    const std::string& base = *found;
    const std::string stamp = DateYMD(at) + "-" + TimeHHmm(at);
    // All three names share one stamp, so they are formed at the same moment.
    return RebuildNames{base + "Restore-" + stamp + ".GDB", base + "Copia-" + stamp + ".GDB",
                        base + "Congelada-" + stamp + ".GDB"};
}

}  // namespace krv::BackupNames
