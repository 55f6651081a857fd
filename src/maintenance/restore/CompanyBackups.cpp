/*
 * Collects every reading of the given names whose name part matches, one entry per matching
 * reading, and orders them newest first.
 */
#include "maintenance/restore/CompanyBackups.h"

#include <algorithm>

namespace krv {

std::vector<CompanyBackup> CompanyBackupsOf(const std::vector<std::string>& names,
                                            const std::string& namePart) {
    std::vector<CompanyBackup> backups;
    for (const std::string& name : names) {
        for (const BackupNameReading& reading : ReadBackupName(name)) {
            if (reading.namePart == namePart) {
                backups.push_back({name, reading.stamp});
            }
        }
    }
    // Stable, so entries with equal order keys keep the order in which the names were given.
    std::stable_sort(backups.begin(), backups.end(),
                     [](const CompanyBackup& a, const CompanyBackup& b) {
                         return a.stamp.orderKey() > b.stamp.orderKey();
                     });
    return backups;
}

}  // namespace krv
