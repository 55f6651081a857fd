// The state file of the backups' proofs: see VerifyState.h.
#include "maintenance/verify/VerifyState.h"

#include <charconv>

#include "base/ControlEscape.h"
#include "base/KrvError.h"
#include "maintenance/pass/StateFileRecords.h"
#include "platform/AtomicFile.h"
#include "platform/VolumeSpace.h"

namespace krv {

namespace {

constexpr const char* kHeader =
    "# krvbackup: prueba de cada backup (archivo, bytes, fecha del archivo, registros del "
    "backup, resultado, cuando, detalle)\n";

template <typename Number>
bool numberOf(const std::string& text, Number& value) {
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc() && end == text.data() + text.size() && !text.empty();
}

bool unchanged(const VerifyRecord& record) {
    const std::optional<FileStamp> stamp = FileStampOf(record.backupFile);
    return stamp && stamp->bytes == record.bytes && stamp->modifiedSeconds == record.fileSeconds;
}

}  // namespace

bool VerifyRecord::proved() const {
    return result == kVerifyOk || result == kVerifyByRebuild;
}

bool VerifyRecord::failed() const {
    return result == kVerifyFailed;
}

std::string VerifyStatePathIn(const std::string& installationFolder) {
    return installationFolder + "/" + kVerifyStateName;
}

std::vector<VerifyRecord> VerifyState::Read(std::string* refusal) const {
    std::vector<VerifyRecord> records;
    for (const std::vector<std::string>& fields : ReadStateFileRecords(path_, refusal)) {
        if (fields.size() < 7) {
            continue;
        }
        // Filled in place (a copy of a local one trips GCC 12's -Wmaybe-uninitialized).
        VerifyRecord& record = records.emplace_back();
        if (!numberOf(fields[1], record.bytes) || !numberOf(fields[2], record.fileSeconds) ||
            !numberOf(fields[5], record.whenSeconds)) {
            records.pop_back();
            continue;
        }
        record.backupFile = fields[0];
        record.counts = fields[3];
        record.result = fields[4];
        record.detail = fields[6];
    }
    return records;
}

std::optional<VerifyRecord> VerifyState::Find(const std::vector<VerifyRecord>& records,
                                              const std::string& backupFile) {
    const std::optional<FileStamp> stamp = FileStampOf(backupFile);
    for (const VerifyRecord& record : records) {
        if (record.backupFile == backupFile && stamp && stamp->bytes == record.bytes &&
            stamp->modifiedSeconds == record.fileSeconds) {
            return record;
        }
    }
    return std::nullopt;
}

void VerifyState::Record(VerifyRecord record) {
    // A path with a tab or a line end could not be read back; such a file is not recorded.
    if (record.backupFile.find_first_of("\t\r\n") != std::string::npos) {
        return;
    }
    record.detail = EscapeControls(record.detail);
    // A file at the name that is not believed is left as it is: replacing it would drop
    // every other record, a failed proof's included, and hide why it was refused.
    std::string refusal;
    const std::vector<VerifyRecord> formerRecords = Read(&refusal);
    if (!refusal.empty()) {
        throw KrvError(refusal);
    }
    std::vector<VerifyRecord> kept;
    for (const VerifyRecord& former : formerRecords) {
        if (former.backupFile == record.backupFile) {
            if (record.counts.empty() && former.bytes == record.bytes &&
                former.fileSeconds == record.fileSeconds) {
                record.counts = former.counts;
            }
            continue;
        }
        if (unchanged(former)) {
            kept.push_back(former);
        }
    }
    kept.push_back(record);

    std::string content = kHeader;
    for (const VerifyRecord& r : kept) {
        content += r.backupFile + '\t' + std::to_string(r.bytes) + '\t' +
                   std::to_string(r.fileSeconds) + '\t' + r.counts + '\t' + r.result + '\t' +
                   std::to_string(r.whenSeconds) + '\t' + r.detail + '\n';
    }
    ReplaceThroughTemporary(path_, content, FileReaders::Group);
}

}  // namespace krv
