// The installation's settings, as read from "ADMINBD.inf".
#pragma once

#include <string>

#include "settings/SettingsText.h"

namespace krv {

struct InstallationSettings {
    std::string DatabaseServer;
    std::string AdminDatabase;  // DatabaseServer ":" admin database path
    std::string BackupFolder;
};

}  // namespace krv
