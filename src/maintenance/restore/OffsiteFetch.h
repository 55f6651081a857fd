// `--restore --from-offsite`: a backup fetched back from the off-site copy by a program
// of the operator's (KRV_OFFSITE_FETCH_COMMAND), when the backup folder holds none.
#pragma once

#include <string>

namespace krv {

struct FetchRequest {
    std::string company;     // "{CODIGO} - {NOMBRE}", escaped, for the logs
    std::string backupName;  // the name part of the company's backups, as "EMP1"
    std::string at;          // "yyyy-mm-dd HH:MM": the newest copy at or before; "" newest
    std::string folder;      // where the program places the .GBK it fetched
};

struct FetchOutcome {
    // The .GBK fetched, a full path in the folder; empty when the fetch failed.
    std::string backupFile;
    std::string failure;
};

}  // namespace krv
