// The last off-site copy of each company, kept between runs for `krvbackup --check`: a
// small text file in the installation folder, one line per company (its EMPRESAID, how
// the last copy ended, the moment of the backup it copied, the moment of the last backup
// copied successfully, the backup file and what the program's end was). Rewritten whole
// through a temporary file and a rename after each copy, never through a link; read
// only when root's and closed to group and others. There only once a copy has run.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace krv {

inline constexpr const char* kOffsiteStateName = "krvbackup-offsite.state";

struct OffsiteRecord {
    std::string empresaId;
    bool succeeded = false;
    std::string moment;        // "2024-05-03 14:30": the backup's stamp date and time
    std::string lastOkMoment;  // the same for the last copy that succeeded; "" for none
    std::string backupFile;
    std::string detail;  // how the program ended, as the logs say it
};

class OffsiteState {
public:
    explicit OffsiteState(std::string path) : path_(std::move(path)) {}

    // The records; none when there is no file. A file that is a link, not regular, not
    // root's (or the running user's) or writable by group or others is not read:
    // nothing, and `refusal` says why.
    std::vector<OffsiteRecord> Read(std::string* refusal = nullptr) const;
    // Replaces the company's record (its last success kept when this copy failed) and
    // makes the file durable. Raises KrvError.
    void Record(OffsiteRecord record);

    const std::string& path() const { return path_; }

private:
    std::string path_;
};

}  // namespace krv
