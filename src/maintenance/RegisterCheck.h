// The monitoring check: reads the company register (nothing is written) and tells, per
// company with backups on, its last backup and last rebuild and whether its backup is
// overdue by its own schedule, in the form monitoring systems (Nagios plugins) read:
// a one-line summary first, exit status 0 (OK), 1 (something overdue) or 2 (the
// register cannot be read).
#pragma once

#include <string>
#include <vector>

#include "maintenance/TDatosLic.h"

namespace krv {

struct CompanyBackupState {
    std::string codigo;
    std::string nombre;
    std::string lastBackup;   // "2024-05-03 14:30", or empty for never
    std::string lastRebuild;  // the same
    bool overdue = false;
    std::string empresaId;  // escaped, as the off-site state file keeps it
};

struct RegisterCheckResult {
    int status = 2;
    std::string report;  // summary line, then one line per company
};

// The statement of the check (SQL dialect 1, the server's clock, the overdue rule of the
// backup pass).
extern const char* const kRegisterCheckQuery;

RegisterCheckResult CheckRegister(TDatosLic& datos);
// The report of companies read from the register.
RegisterCheckResult FormatRegisterCheck(const std::vector<CompanyBackupState>& companies);

}  // namespace krv
