// The state file of the off-site copies: see OffsiteState.h.
#include "maintenance/offsite/OffsiteState.h"

#include "base/ControlEscape.h"
#include "base/KrvError.h"
#include "platform/AtomicFile.h"
#include "platform/FileSystem.h"

namespace krv {

namespace {

constexpr const char* kHeader =
    "# krvbackup: ultima copia externa por empresa (EMPRESAID, resultado, backup copiado, "
    "ultimo backup copiado con exito, archivo, detalle)\n";
constexpr const char* kSucceeded = "ok";
constexpr const char* kFailed = "error";

// Fields are escaped (ControlEscape.h), so none holds a tab or a line end.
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

}  // namespace

std::vector<OffsiteRecord> OffsiteState::Read(std::string* refusal) const {
    std::vector<OffsiteRecord> records;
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
        if (fields.size() < 6) {
            continue;
        }
        records.push_back(
            {fields[0], fields[1] == kSucceeded, fields[2], fields[3], fields[4], fields[5]});
    }
    return records;
}

void OffsiteState::Record(OffsiteRecord record) {
    record.empresaId = EscapeControls(record.empresaId);
    record.moment = EscapeControls(record.moment);
    record.backupFile = EscapeControls(record.backupFile);
    record.detail = EscapeControls(record.detail);
    if (record.succeeded) {
        record.lastOkMoment = record.moment;
    }
    // Someone else's file at the name is not read, and is replaced below.
    std::vector<OffsiteRecord> records = Read();
    bool replaced = false;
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

    ReplaceThroughTemporary(path_, content, FileReaders::Group);
}

}  // namespace krv
