// The state file of the notifications: see NotifyState.h.
#include "maintenance/reports/NotifyState.h"

#include <vector>

#include "base/ControlEscape.h"
#include "base/KrvError.h"
#include "maintenance/pass/StateFileRecords.h"
#include "platform/AtomicFile.h"

namespace krv {

namespace {

// Written as the first line on every Record. The single record follows it, with its tab-separated
// fields in the order the header lists.
constexpr const char* kHeader =
    "# krvbackup: ultimo aviso al operador (resultado, momento, detalle, ultimo aviso con "
    "exito)\n";
constexpr const char* kSucceeded = "ok";
constexpr const char* kFailed = "error";

}  // namespace

std::string NotifyStatePathIn(const std::string& installationFolder) {
    return StateFilePathIn(installationFolder, kNotifyStateName);
}

std::optional<NotifyRecord> NotifyState::Read(std::string* refusal) const {
    std::optional<NotifyRecord> last;
    // Each line with at least four fields replaces the one before, so the last well-formed record
    // wins. Shorter lines are ignored, and a file with no such line gives nothing.
    for (const std::vector<std::string>& fields : ReadStateFileRecords(path_, refusal)) {
        if (fields.size() >= 4) {
            last = NotifyRecord{fields[0] == kSucceeded, fields[1], fields[2], fields[3]};
        }
    }
    return last;
}

void NotifyState::Record(NotifyRecord record) {
    std::string refusal;
    const std::optional<NotifyRecord> former = Read(&refusal);
    if (!refusal.empty()) {
        // Someone else's file, or one left open to others: never replaced on its word.
        throw KrvError(refusal);
    }
    record.moment = EscapeControls(record.moment);
    record.detail = EscapeControls(record.detail);
    if (record.succeeded) {
        // On success the last-success moment becomes this moment. On failure it carries over the
        // former record's value, or is empty when there is none, so a series of failures keeps the
        // time of the last success.
        record.lastOkMoment = record.moment;
    } else {
        record.lastOkMoment = former ? former->lastOkMoment : std::string();
    }
    // The whole file is rewritten as the header plus one record through a temporary file, so
    // earlier records are not kept.
    ReplaceThroughTemporary(path_,
                            std::string(kHeader) + (record.succeeded ? kSucceeded : kFailed) +
                                '\t' + record.moment + '\t' + record.detail + '\t' +
                                record.lastOkMoment + '\n',
                            FileReaders::Group);
}

NotifyFacts ReadNotifyFacts(const std::string& path) {
    NotifyFacts facts;
    facts.last = NotifyState(path).Read(&facts.stateProblem);
    // Control characters in the refusal are escaped, as the moment and detail are before Record
    // writes them.
    facts.stateProblem = EscapeControls(facts.stateProblem);
    return facts;
}

}  // namespace krv
