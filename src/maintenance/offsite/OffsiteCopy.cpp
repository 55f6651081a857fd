// Running the off-site copy's program: see OffsiteCopy.h.
#include "maintenance/offsite/OffsiteCopy.h"

namespace krv {

std::vector<std::string> OffsiteCopy::Environment(const std::string& home,
                                                  const std::string& backupName) {
    // The program gets the environment that OperatorProgram builds for the operator's home, with
    // KRV_BACKUP_NAME added to it.
    return OperatorProgram::Environment(home, {"KRV_BACKUP_NAME=" + backupName});
}

OffsiteRun OffsiteCopy::Run(const std::vector<std::string>& argv, const std::string& backupFile,
                            const std::string& folder, const std::vector<std::string>& environment,
                            std::chrono::milliseconds limit,
                            const std::function<void(const std::string&)>& line) {
    std::vector<std::string> withBackup = argv;
    // An empty argv, meaning no program is set, is passed on empty and gets no backup argument.
    // Otherwise the backup path always follows the fixed arguments.
    if (!withBackup.empty()) {
        withBackup.push_back(backupFile);
    }
    return OperatorProgram::Run(withBackup, folder, environment, limit, std::nullopt, line);
}

}  // namespace krv
