// The checks before a rebuild stops anything: see RebuildPreflight.h.
#include "maintenance/rebuild/RebuildPreflight.h"

#include <optional>

#include "base/ControlEscape.h"
#include "maintenance/rebuild/CycleText.h"
#include "platform/FileSystem.h"

namespace krv {

std::string AdminDatabasePathOf(const std::string& connection) {
    const std::size_t colon = connection.find(':');
    return colon == std::string::npos ? connection : connection.substr(colon + 1);
}

RebuildPreflight::RebuildPreflight(const std::string& adminDatabasePath) {
    std::string error;
    if (const std::optional<std::string> real = ResolveLinks(adminDatabasePath, error)) {
        adminIdentity_ = FileIdentity(*real);
    }
}

PreflightOutcome RebuildPreflight::check(const std::string& databasePath) {
    using namespace CycleText;
    PreflightOutcome outcome;
    const std::string shown = EscapeControls(databasePath);
    if (!IsFullPath(databasePath)) {
        // An alias of the server's, or a name relative to nothing this program knows.
        outcome.problem = kNotAPath + shown + kFixArchivo;
        return outcome;
    }
    std::string error;
    const std::optional<std::string> real = ResolveLinks(databasePath, error);
    if (!real) {
        outcome.problem = kFileMissing + shown + " (" + EscapeControls(error) + ")" + kFixArchivo;
        return outcome;
    }
    outcome.realPath = *real;
    const std::string realShown = EscapeControls(*real);
    const std::string file = *real == databasePath ? shown : shown + " -> " + realShown;
    if (!IsRegularFile(*real)) {
        outcome.problem = kFileMissing + file + kFixArchivo;
        return outcome;
    }
    const std::string identity = FileIdentity(*real);
    if (!adminIdentity_.empty() && identity == adminIdentity_) {
        outcome.problem = kAdminDatabase + file + kFixArchivo;
        return outcome;
    }
    // By path as well as by identity: a rebuild gives the path a new file.
    const bool pathNamed = !named_.insert("path " + *real).second;
    const bool fileNamed = !named_.insert("file " + identity).second;
    if (pathNamed || fileNamed) {
        outcome.problem = kNamedTwice + file + kFixArchivo;
        return outcome;
    }
    const std::string folder = SplitPath(*real).folder;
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
