#include "maintenance/space/SpaceGuard.h"

#include <cstdint>
#include <map>
#include <optional>

#include "base/ControlEscape.h"
#include "maintenance/space/FreeSpace.h"
#include "maintenance/space/SpaceGuardText.h"
#include "platform/FileSystem.h"
#include "platform/VolumeSpace.h"

namespace krv {

namespace {
// What a turn writes on one volume: the folders named in its line, the volume's space,
// and the bytes.
struct Demand {
    std::string folders;
    VolumeSpace space;
    std::uint64_t bytes = 0;
};

// The demand on each volume, by device: one copy of `size` per folder. A folder that is
// not there is left out; the pass reports it by its own failure.
std::map<std::uint64_t, Demand> demandsOn(const std::vector<std::string>& folders,
                                          std::uint64_t size) {
    std::map<std::uint64_t, Demand> volumes;
    for (const std::string& folder : folders) {
        std::string error;
        const std::optional<VolumeSpace> space = VolumeOf(folder, error);
        if (!space) {
            continue;
        }
        Demand& demand = volumes[space->device];
        if (demand.folders.empty()) {
            demand.folders = EscapeControls(folder);
            demand.space = *space;
        } else {
            // Both copies on one volume: both folders are named.
            demand.folders += SpaceGuardText::kNoRoomAnd + EscapeControls(folder);
        }
        demand.bytes += size;
    }
    return volumes;
}
}  // namespace

void SpaceGuard::bothLogs(const std::string& line) {
    log_.WriteRunLog(line);
    log_.AddActivity(line);
}

bool SpaceGuard::roomForBackup(const std::string& company, const std::string& databasePath,
                               const std::string& backupFolder, const std::string& databaseServer) {
    if (!on_) {
        return true;
    }
    if (!IsLocalServer(databaseServer)) {
        // The database file is on another machine: neither its size nor the backup
        // folder's volume can be seen from here.
        if (!remoteNoted_) {
            remoteNoted_ = true;
            bothLogs(SpaceGuardText::kSpaceNotChecked + EscapeControls(databaseServer));
        }
        return true;
    }
    return roomOnVolumes(SpaceGuardText::kNoRoomBackup, company, databasePath, {backupFolder});
}

bool SpaceGuard::roomForRebuild(const std::string& company, const std::string& databasePath,
                                const std::string& backupFolder) {
    if (!on_) {
        return true;
    }
    // The cycle always works on this machine's files. A rebuild writes the backup and
    // restores it beside the database.
    return roomOnVolumes(SpaceGuardText::kNoRoomRebuild, company, databasePath,
                         {backupFolder, SplitPath(databasePath).folder});
}

bool SpaceGuard::roomForVerify(const std::string& company, const std::string& sizeOf,
                               const std::string& scratchFolder) {
    if (!on_) {
        return true;
    }
    return roomOnVolumes(SpaceGuardText::kNoRoomVerify, company, sizeOf, {scratchFolder});
}

bool SpaceGuard::roomOnVolumes(const char* refusal, const std::string& company,
                               const std::string& databasePath,
                               const std::vector<std::string>& folders) {
    if (const std::string refused = settings_.refusalOf({Setting::kFreeReserve});
        !refused.empty()) {
        bothLogs(refusal + company + ": " + refused);
        return false;
    }
    const FreeReserve& reserve = settings_.freeReserve;
    const std::optional<std::uint64_t> size = FileSizeOf(databasePath);
    if (!size) {
        // No file to measure: the server's own error says what is wrong with it.
        return true;
    }
    bool room = true;
    for (const auto& [device, demand] : demandsOn(folders, *size)) {
        const std::uint64_t kept = reserve.BytesOf(demand.space.totalBytes);
        if (demand.space.freeBytes < demand.bytes + kept) {
            room = false;
            bothLogs(refusal + company + SpaceGuardText::kNoRoomFolder + demand.folders +
                     SpaceGuardText::kNoRoomNeeded + FormatBytes(demand.bytes + kept) + " (" +
                     FormatBytes(demand.bytes) + SpaceGuardText::kNoRoomReserve +
                     FormatBytes(kept) + SpaceGuardText::kNoRoomFree +
                     FormatBytes(demand.space.freeBytes));
        }
    }
    return room;
}

}  // namespace krv
