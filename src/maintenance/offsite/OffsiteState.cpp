// The state file of the off-site copies: see OffsiteState.h.
#include "maintenance/offsite/OffsiteState.h"

#include "base/ControlEscape.h"
#include "base/KrvError.h"
#include "maintenance/pass/StateFileRecords.h"
#include "platform/AtomicFile.h"

namespace krv {

namespace {

// This line heads every rewrite of the file. Its field order is the order of the tab-separated
// columns that Record writes and Read expects.
constexpr const char* kHeader =
    "# krvbackup: ultima copia externa por empresa (EMPRESAID, resultado, backup copiado, "
    "ultimo backup copiado con exito, archivo, detalle)\n";
constexpr const char* kSucceeded = "ok";
constexpr const char* kFailed = "error";

}  // namespace

std::vector<OffsiteRecord> OffsiteState::Read(std::string* refusal) const {
    std::vector<OffsiteRecord> records;
    for (const std::vector<std::string>& fields : ReadStateFileRecords(path_, refusal)) {
        // Lines with fewer than six fields are skipped, and any extra fields are ignored. A record
        // counts as succeeded only when its second field is exactly "ok".
        if (fields.size() < 6) {
            continue;
        }
        records.push_back(
            {fields[0], fields[1] == kSucceeded, fields[2], fields[3], fields[4], fields[5]});
    }
    return records;
}

void OffsiteState::Record(OffsiteRecord record) {
    // Tabs and newlines separate the fields and records of the file, so control characters are
    // escaped before a record is stored.
    record.empresaId = EscapeControls(record.empresaId);
    record.moment = EscapeControls(record.moment);
    record.backupFile = EscapeControls(record.backupFile);
    record.detail = EscapeControls(record.detail);
    // A success makes this moment the last good one. A failure keeps the last good moment of the
    // company's earlier record, or leaves it empty when there was none.
    if (record.succeeded) {
        record.lastOkMoment = record.moment;
    }
    // Someone else's file at the name is not read, and is replaced below.
    std::vector<OffsiteRecord> records = Read();
    bool replaced = false;
    // Every record with the same id is overwritten, and the others keep their order. A new company
    // is appended at the end.
    for (OffsiteRecord& kept : records) {
        if (kept.empresaId == record.empresaId) {
            if (!record.succeeded) {
                record.lastOkMoment = kept.lastOkMoment;
            }
            kept = record;
            replaced = true;
        }
    }
    if (!replaced) {
        records.push_back(record);
    }

    std::string content = kHeader;
    for (const OffsiteRecord& r : records) {
        content += r.empresaId + '\t' + (r.succeeded ? kSucceeded : kFailed) + '\t' + r.moment +
                   '\t' + r.lastOkMoment + '\t' + r.backupFile + '\t' + r.detail + '\n';
    }

    // The whole file is written anew on each record, through a temporary file.
    ReplaceThroughTemporary(path_, content, FileReaders::Group);
}

}  // namespace krv
