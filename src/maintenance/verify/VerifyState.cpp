// The state file of the backups' proofs: see VerifyState.h.
#include "maintenance/verify/VerifyState.h"

#include <charconv>

#include "base/ControlEscape.h"
#include "base/KrvError.h"
#include "platform/AtomicFile.h"
#include "platform/FileSystem.h"
#include "platform/VolumeSpace.h"

namespace krv {

namespace {

constexpr const char* kHeader =
    "# krvbackup: prueba de cada backup (archivo, bytes, fecha del archivo, registros del "
    "backup, resultado, cuando, detalle)\n";

std::vector<std::string> fieldsOf(const std::string& line) {
    std::vector<std::string> fields;
    std::size_t start = 0;
    for (;;) {
        const std::size_t tab = line.find('\t', start);
        fields.push_back(line.substr(start, tab == std::string::npos ? tab : tab - start));
        if (tab == std::string::npos) {
            return fields;
        }
        start = tab + 1;
    }
}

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
    BelievedFile file = ReadBelievedFile(path_);
    if (file.missing) {
        return records;
    }
    if (!file.refusal.empty()) {
        if (refusal != nullptr) {
            *refusal = file.refusal;
        }
        return records;
    }
    const std::string& text = file.text;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) {
            end = text.size();
        }
        const std::string line = text.substr(start, end - start);
        start = end + 1;
        if (line.empty() || line.front() == '#') {
            continue;
        }
        const std::vector<std::string> fields = fieldsOf(line);
        VerifyRecord record;
        if (fields.size() < 7 || !numberOf(fields[1], record.bytes) ||
            !numberOf(fields[2], record.fileSeconds) || !numberOf(fields[5], record.whenSeconds)) {
            continue;
        }
        record.backupFile = fields[0];
        record.counts = fields[3];
        record.result = fields[4];
        record.detail = fields[6];
        records.push_back(record);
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
    // Someone else's file at the name is not read, and is replaced below.
    std::vector<VerifyRecord> kept;
    for (const VerifyRecord& former : Read()) {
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
