// The schedule's state file: see ScheduleState.h.
#include "maintenance/pass/ScheduleState.h"

#include "base/ControlEscape.h"
#include "maintenance/pass/StateFileRecords.h"
#include "platform/AtomicFile.h"

namespace krv {

namespace {

// Begins with "#", so ReadStateFileRecords skips it and Read never takes it for a record.
constexpr const char* kHeader =
    "# krvbackup: fin de la ultima seleccion de backups y de reconstrucciones, fin de la "
    "ultima ejecucion y reconstrucciones perdidas (EMPRESAID, hora programada, empresa)\n";
// The first field of each record names its kind; Read matches these exact words, so a line with
// any other first field is skipped, not refused.
constexpr const char* kBackup = "backup";
constexpr const char* kRebuild = "rebuild";
constexpr const char* kMissed = "missed";
constexpr const char* kRan = "ran";

}  // namespace

// Same folder-relative path for every caller; StateFilePathIn makes it absolute and normalized.
std::string ScheduleStatePathIn(const std::string& installationFolder) {
    return StateFilePathIn(installationFolder, kScheduleStateName);
}

// A later record of the same kind replaces an earlier one for "backup", "rebuild" and "ran";
// "missed" records pile up in file order. Lines with fewer than two fields, or an unreadable
// moment, are dropped.
ScheduleRecords ScheduleState::Read(std::string* refusal) const {
    ScheduleRecords records;
    for (const std::vector<std::string>& fields : ReadStateFileRecords(path_, refusal)) {
        if (fields.size() < 2) {
            continue;
        }
        // In a "missed" record the moment is the third field, after EMPRESAID; every other kind
        // keeps it second. A "missed" line with fewer than four fields reads its second field
        // instead and then matches no branch below.
        const std::optional<Schedule::Minute> moment = Schedule::ParseMinuteText(
            fields[0] == kMissed && fields.size() >= 4 ? fields[2] : fields[1]);
        if (!moment) {
            continue;
        }
        if (fields[0] == kBackup) {
            records.backupEnd = moment;
        } else if (fields[0] == kRebuild) {
            records.rebuildEnd = moment;
        } else if (fields[0] == kRan) {
            records.lastRunEnd = moment;
        } else if (fields[0] == kMissed && fields.size() >= 4) {
            // EMPRESAID and company are kept as the file holds them; Write passes them through
            // EscapeControls.
            records.missed.push_back({fields[1], *moment, fields[3]});
        }
    }
    return records;
}

// An absent optional writes no line, so the next Read gets none for it again.
void ScheduleState::Write(const ScheduleRecords& records) const {
    std::string content = kHeader;
    if (records.backupEnd) {
        content += std::string(kBackup) + '\t' + Schedule::MinuteText(*records.backupEnd) + '\n';
    }
    if (records.rebuildEnd) {
        content += std::string(kRebuild) + '\t' + Schedule::MinuteText(*records.rebuildEnd) + '\n';
    }
    if (records.lastRunEnd) {
        content += std::string(kRan) + '\t' + Schedule::MinuteText(*records.lastRunEnd) + '\n';
    }
    for (const MissedRebuild& m : records.missed) {
        content += std::string(kMissed) + '\t' + EscapeControls(m.empresaId) + '\t' +
                   Schedule::MinuteText(m.scheduled) + '\t' + EscapeControls(m.company) + '\n';
    }
    // The whole content replaces the file; a failure raises out of Write, and writeSchedule
    // catches and reports it.
    ReplaceThroughTemporary(path_, content, FileReaders::Group);
}

}  // namespace krv
