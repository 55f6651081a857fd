// The free-space guard of a turn: before a backup, and before the first stop of a
// rebuild, the volumes the turn writes on must hold what it writes plus the reserve
// (KRV_FREE_RESERVE); otherwise the company is passed over with a line in both logs, so
// that a full volume never stops the server from growing the live databases.
#include <map>

#include "logs/LogEscape.h"
#include "maintenance/FreeSpace.h"
#include "maintenance/SpaceGuardText.h"
#include "maintenance/TDatosLic.h"

namespace krv {

namespace {
std::string folderOf(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash + 1);
}
}  // namespace

bool TDatosLic::RoomForTurn(const std::string& company, const std::string& databasePath,
                            bool rebuild) {
    const char* refusal = rebuild ? SpaceGuardText::kNoRoomRebuild : SpaceGuardText::kNoRoomBackup;
    if (!spaceGuard_) {
        return true;
    }
    const auto both = [this](const std::string& line) {
        log_.WriteRunLog(line);
        log_.AddActivity(line);
    };
    if (!rebuild && !IsLocalServer(databaseServer_)) {
        // The database file is on another machine: neither its size nor the backup
        // folder's volume can be seen from here.
        if (!remoteSpaceNoted_) {
            remoteSpaceNoted_ = true;
            both(SpaceGuardText::kSpaceNotChecked + EscapeControls(databaseServer_));
        }
        return true;
    }
    FreeReserve reserve;
    try {
        reserve = FreeReserve::Configured();
    } catch (const std::exception& e) {
        both(refusal + company + ": " + e.what());
        return false;
    }
    const std::optional<std::uint64_t> size = FileSizeOf(databasePath);
    if (!size) {
        // No file to measure: the server's own error says what is wrong with it.
        return true;
    }
    // A backup writes one copy into the backup folder; a rebuild also restores one beside
    // the database. Two on one volume need room for both.
    std::vector<std::string> folders{backupFolder_};
    if (rebuild) {
        folders.push_back(folderOf(databasePath));
    }
    struct Demand {
        std::string folder;
        VolumeSpace space;
        std::uint64_t bytes = 0;
    };
    std::map<std::uint64_t, Demand> volumes;
    for (const std::string& folder : folders) {
        std::string error;
        const std::optional<VolumeSpace> space = VolumeOf(folder, error);
        if (!space) {
            // A folder that is not there: the pass reports it by its own failure.
            continue;
        }
        Demand& demand = volumes[space->device];
        if (demand.folder.empty()) {
            demand.folder = EscapeControls(folder);
            demand.space = *space;
        } else {
            // Both copies on one volume: both folders are named.
            demand.folder += SpaceGuardText::kNoRoomAnd + EscapeControls(folder);
        }
        demand.bytes += *size;
    }
    bool room = true;
    for (const auto& [device, demand] : volumes) {
        const std::uint64_t kept = reserve.BytesOf(demand.space.totalBytes);
        if (demand.space.freeBytes < demand.bytes + kept) {
            room = false;
            both(refusal + company + SpaceGuardText::kNoRoomFolder + demand.folder +
                 SpaceGuardText::kNoRoomNeeded + FormatBytes(demand.bytes + kept) + " (" +
                 FormatBytes(demand.bytes) + SpaceGuardText::kNoRoomReserve + FormatBytes(kept) +
                 SpaceGuardText::kNoRoomFree + FormatBytes(demand.space.freeBytes));
        }
    }
    return room;
}

}  // namespace krv
