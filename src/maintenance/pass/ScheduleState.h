// Where the last selection of each kind ended (the backup pass's, the scheduled rebuilds'),
// and the scheduled rebuilds that were missed, kept between runs and across restarts: a
// small text file in the installation folder, a comment line, then one record a line
// ("backup" or "rebuild" and the moment; "ran" and the moment the last run ended; "missed", the
// company's EMPRESAID, the moment of the rebuild missed and the company as the logs name it).
// Rewritten whole through a temporary file and a rename, never through a link; read only when the
// program may believe it (ReadStateFileRecords).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "maintenance/pass/Schedule.h"

namespace krv {

inline constexpr const char* kScheduleStateName = "krvbackup-schedule.state";

std::string ScheduleStatePathIn(const std::string& installationFolder);

struct MissedRebuild {
    std::string empresaId;
    Schedule::Minute scheduled = 0;
    std::string company;  // "{CODIGO} - {NOMBRE}", escaped
};

struct ScheduleRecords {
    std::optional<Schedule::Minute> backupEnd;
    std::optional<Schedule::Minute> rebuildEnd;
    std::optional<Schedule::Minute> lastRunEnd;
    std::vector<MissedRebuild> missed;
};

class ScheduleState {
public:
    explicit ScheduleState(std::string path) : path_(std::move(path)) {}

    // The records; none when there is no file. A file the program may not believe is not
    // read: nothing, and `refusal` says why. A record that cannot be read is left out.
    ScheduleRecords Read(std::string* refusal = nullptr) const;
    // Replaces the file with the records and makes it durable. Raises KrvError.
    void Write(const ScheduleRecords& records) const;

    const std::string& path() const { return path_; }

private:
    std::string path_;
};

}  // namespace krv
