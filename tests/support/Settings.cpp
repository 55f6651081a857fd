/*
 * Builds EnvironmentSettings for tests by handing ReadEnvironmentSettings a lookup over a map.
 * SettingsWith falls back to the process environment for names the map lacks, and SettingsOf
 * answers null for them.
 */
#include "support/Settings.h"

#include <cstdlib>

namespace krv::test {

EnvironmentSettings SettingsWith(const std::map<std::string, std::string>& variables) {
    return ReadEnvironmentSettings([&variables](const char* name) -> const char* {
        const auto given = variables.find(name);
        return given != variables.end() ? given->second.c_str() : std::getenv(name);
    });
}

EnvironmentSettings SettingsOf(const std::map<std::string, std::string>& variables) {
    return ReadEnvironmentSettings([&variables](const char* name) -> const char* {
        const auto given = variables.find(name);
        return given != variables.end() ? given->second.c_str() : nullptr;
    });
}

}  // namespace krv::test
