// The checks before a rebuild stops anything: see RebuildPreflight.h.
#include "maintenance/rebuild/RebuildPreflight.h"

#include <optional>

#include "base/ControlEscape.h"
#include "maintenance/pass/BackupNames.h"
#include "maintenance/rebuild/CycleText.h"
#include "platform/FileSystem.h"

namespace krv {

RebuildPreflight::RebuildPreflight(const std::string& adminDatabaseFile,
                                   const std::string& adminUnknown)
    : adminUnknown_(adminUnknown) {
    if (adminUnknown_.empty() && adminDatabaseFile.empty()) {
        adminUnknown_ = "MON$DATABASE_NAME vacio";
    }
    if (!adminUnknown_.empty()) {
        return;
    }
    std::string error;
    if (const std::optional<std::string> real = ResolveLinks(adminDatabaseFile, error)) {
        adminReal_ = *real;
        adminIdentity_ = FileIdentity(*real);
    } else {
        adminReal_ = adminDatabaseFile;
    }
}

PreflightOutcome RebuildPreflight::check(const std::string& databasePath) {
    using namespace CycleText;
    PreflightOutcome outcome;
    const std::string shown = EscapeControls(databasePath);
    if (!adminUnknown_.empty()) {
        outcome.problem = kAdminUnknown + EscapeControls(adminUnknown_);
        return outcome;
    }
    if (!IsFullPath(databasePath)) {
        // An alias of the server's, or a name relative to nothing this program knows.
        outcome.problem = kNotAPath + shown + kFixArchivo;
        return outcome;
    }
    // The file the company's files are named after is the one the turn works on.
    const BackupNames::CompanyFiles files = BackupNames::CompanyFilesOf(databasePath);
    if (!files.problem.empty()) {
        outcome.problem =
            kFileMissing + shown + " (" + EscapeControls(files.problem) + ")" + kFixArchivo;
        return outcome;
    }
    const std::string& real = files.namedAfter;
    outcome.realPath = real;
    const std::string realShown = EscapeControls(real);
    const std::string file = real == databasePath ? shown : shown + " -> " + realShown;
    if (!IsRegularFile(real)) {
        outcome.problem = kFileMissing + file + kFixArchivo;
        return outcome;
    }
    const std::string identity = FileIdentity(real);
    // By identity, whatever path or link names it; by path when the server's file is not
    // one this machine sees.
    if ((!adminIdentity_.empty() && identity == adminIdentity_) || real == adminReal_) {
        outcome.problem = kAdminDatabase + file + kFixArchivo;
        return outcome;
    }
    // By path as well as by identity: a rebuild gives the path a new file.
    const bool pathNamed = !named_.insert("path " + real).second;
    const bool fileNamed = !named_.insert("file " + identity).second;
    if (pathNamed || fileNamed) {
        outcome.problem = kNamedTwice + file + kFixArchivo;
        return outcome;
    }
    const std::string folder = SplitPath(real).folder;
    std::string error;
    switch (ProbeSwapFolder(folder, error)) {
        case SwapSupport::Yes:
            break;
        case SwapSupport::NotWritable:
            outcome.problem = kFolderNotWritable + EscapeControls(error) + kFixFolder;
            return outcome;
        case SwapSupport::NoExchange:
            outcome.problem = kNoExchange + EscapeControls(error) + kFixFileSystem;
            return outcome;
    }
    return outcome;
}

}  // namespace krv
