// The state file of the off-site copies: see OffsiteState.h.
#include "maintenance/OffsiteState.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "base/KrvError.h"
#include "logs/LogEscape.h"
#include "maintenance/FileSwap.h"
#include "platform/TrustedFile.h"
#include "platform/UniqueFd.h"

namespace krv {

namespace {

// Record writes this as the first line of every rewrite, and Read skips it because it starts with
// '#'.
constexpr const char* kHeader =
    "# krvbackup: ultima copia externa por empresa (EMPRESAID, resultado, backup copiado, "
    "ultimo backup copiado con exito, archivo, detalle)\n";
// Read takes only this exact text as success; any other result field, "error" included, reads as
// failed.
constexpr const char* kSucceeded = "ok";
constexpr const char* kFailed = "error";

// Fields are escaped (LogEscape.h), so none holds a tab or a line end.
std::vector<std::string> fieldsOf(const std::string& line) {
    // Each tab ends a field and npos as the length takes the rest, so "a\t\tb" gives "a", "", "b"
    // and a line with no tab gives one field.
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

// A missing file gives an empty list and leaves refusal untouched. A file that cannot be opened or
// is refused by UntrustedReason also gives an empty list, with the reason in refusal when one is
// asked for.
std::vector<OffsiteRecord> OffsiteState::Read(std::string* refusal) const {
    std::vector<OffsiteRecord> records;
    struct stat there {};
    // Only ENOENT counts as absent. lstat does not follow a link, so a link at the name exists
    // here and is then refused by OpenNoFollow.
    if (::lstat(path_.c_str(), &there) != 0 && errno == ENOENT) {
        return records;
    }
    UniqueFd fd;
    std::string why;
    try {
        fd = OpenNoFollow(path_, O_RDONLY);
        why = UntrustedReason(fd.get(), path_);
    } catch (const IoError& e) {
        why = e.what();
    }
    if (!why.empty()) {
        if (refusal != nullptr) {
            *refusal = why;
        }
        return records;
    }
    std::string text;
    char buffer[4096];
    for (;;) {
        // EINTR is retried. Any other read error ends reading like end of file, and the text read
        // so far is still parsed.
        const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            break;
        }
        text.append(buffer, static_cast<std::size_t>(n));
    }
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) {
            end = text.size();
        }
        const std::string line = text.substr(start, end - start);
        // A last line without '\n' sets end to the text size, so start passes the size and the
        // loop ends.
        start = end + 1;
        if (line.empty() || line.front() == '#') {
            continue;
        }
        const std::vector<std::string> fields = fieldsOf(line);
        // Lines with fewer than six fields are skipped; fields after the sixth are ignored.
        if (fields.size() < 6) {
            continue;
        }
        records.push_back(
            {fields[0], fields[1] == kSucceeded, fields[2], fields[3], fields[4], fields[5]});
    }
    return records;
}

// Escapes the record, merges it into the current list by empresaId, and rewrites the whole file
// through a temporary file and a rename.
void OffsiteState::Record(OffsiteRecord record) {
    record.empresaId = EscapeControls(record.empresaId);
    record.moment = EscapeControls(record.moment);
    record.backupFile = EscapeControls(record.backupFile);
    record.detail = EscapeControls(record.detail);
    // On success the last good moment becomes this one. On failure it is copied from an existing
    // entry for the company, else it stays as passed in.
    if (record.succeeded) {
        record.lastOkMoment = record.moment;
    }
    // Someone else's file at the name is not read, and is replaced below.
    std::vector<OffsiteRecord> records = Read();
    bool replaced = false;
    for (OffsiteRecord& kept : records) {
        // Every entry with this id is overwritten, so duplicates already in the file stay, each
        // holding the new record.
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

    const std::string temporary = path_ + ".tmp";
    // errno is read before unlink can change it. The temporary file is then removed before the
    // throw.
    auto fail = [&](const std::string& what) {
        const std::string reason = std::strerror(errno);
        ::unlink(temporary.c_str());
        throw KrvError(what + ": " + reason);
    };
    // A new file of our own; the rename then replaces whatever is at the name (a link
    // included), never writing through it.
    ::unlink(temporary.c_str());
    UniqueFd fd;
    try {
        fd = OpenNoFollow(temporary, O_WRONLY | O_CREAT | O_EXCL, 0640);
    } catch (const IoError& e) {
        throw KrvError(e.what());
    }
    // A short write counts as a failure. fsync puts the content on disk before the rename makes it
    // visible.
    if (::write(fd.get(), content.data(), content.size()) != static_cast<ssize_t>(content.size()) ||
        ::fsync(fd.get()) != 0) {
        fail(temporary);
    }
    // release hands the descriptor over so UniqueFd does not close it again, and the close result
    // is checked.
    if (::close(fd.release()) != 0) {
        fail(temporary);
    }
    if (::rename(temporary.c_str(), path_.c_str()) != 0) {
        fail(path_);
    }
    // Syncs the folder so the rename itself is kept.
    SyncFolderOf(path_);
}

}  // namespace krv
