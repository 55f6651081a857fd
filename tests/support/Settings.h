// The environment's settings for a test, read as the program reads them at start-up.
#pragma once

#include <map>
#include <string>

#include "settings/EnvironmentSettings.h"

namespace krv::test {

// ReadEnvironmentSettings over `variables` first, then the process's own environment (the
// server's password, the machine's KRV_SERVICE).
EnvironmentSettings SettingsWith(const std::map<std::string, std::string>& variables);
// The same from these variables alone.
EnvironmentSettings SettingsOf(const std::map<std::string, std::string>& variables);

}  // namespace krv::test
