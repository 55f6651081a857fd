// A company's backups as the backup folder holds them: the files whose name reads as one
// of its backups, "{namePart}-{yyyymmdd}-{HHmm}[-n].GBK", newest first. What `--list`
// shows and what `--restore` chooses from.
#pragma once

#include <string>
#include <vector>

#include "maintenance/retention/Retention.h"

namespace krv {

struct CompanyBackup {
    std::string name;  // the file's name in the folder
    NameStamp stamp;   // the moment of its name
};

// Newest first: by the minute of the name, then by the number of a name taken in that
// minute.
std::vector<CompanyBackup> CompanyBackupsOf(const std::vector<std::string>& names,
                                            const std::string& namePart);

}  // namespace krv
