// The off-site copy: a program of the operator's (restic, rclone, a script of theirs) run
// after each backup that succeeded, with the backup file's full path as its last
// argument, so that every backup also leaves the machine. KRV_OFFSITE_COMMAND names the
// program by its full path with its fixed arguments (EnvironmentSettings.h); unset or
// empty, nothing runs.
// It runs as every program of the operator's does (OperatorProgram.h), in the backup
// folder, waited for at most KRV_OFFSITE_TIMEOUT minutes. Not the place that logs or
// decides what a failure means: the passes do.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "maintenance/pass/OperatorProgram.h"

namespace krv {

// How a run of the program ended.
using OffsiteRun = ProgramEnd;

class OffsiteCopy {
public:
    static constexpr int kLineLimit = OperatorProgram::kLineLimit;
    static constexpr std::size_t kLineLength = OperatorProgram::kLineLength;

    // The environment of the program (OperatorProgram::Environment) with KRV_BACKUP_NAME
    // (the backup file's name part, as "EMP1").
    static std::vector<std::string> Environment(const std::string& home,
                                                const std::string& backupName);

    // Runs argv with the backup file as its last argument, as OperatorProgram::Run does.
    static OffsiteRun Run(const std::vector<std::string>& argv, const std::string& backupFile,
                          const std::string& folder, const std::vector<std::string>& environment,
                          std::chrono::milliseconds limit,
                          const std::function<void(const std::string&)>& line);
};

}  // namespace krv
