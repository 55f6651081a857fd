// The front ends that get a company back: `--list`, which shows each company's backups
// and what is known of them, and `--restore`, which restores one beside the database or
// in its place.
#pragma once

#include <istream>
#include <ostream>
#include <string>

namespace krv {

class Clock;
struct EnvironmentSettings;

// `krvbackup --list [CODIGO] [--json]`: each company of the register (or those with the
// code) with its database, its backups newest first and its former copies; reads only,
// takes no lock. Returns 0, or 1 when the register or the backup folder cannot be read or
// the code names no company.
int RunList(const std::string& company, bool json, const EnvironmentSettings& settings,
            const Clock& clock, std::ostream& out, std::ostream& err);

// What `--restore` was asked for (CommandLine.h).
struct RestoreRequest {
    std::string company;    // CODIGO
    std::string at;         // "yyyy-mm-dd HH:MM"; empty: the newest backup
    std::string file;       // a backup file named by the operator
    std::string empresaId;  // the fiscal year, when the code has more than one
    bool inPlace = false;
    bool yes = false;
    bool fromOffsite = false;
    bool verbose = false;
};

// `krvbackup --restore CODIGO ...`. `in` is read for the confirmation of --in-place (only
// when `interactive`). Returns 0 when the restore was made and proved (and, in place,
// swapped in), 1 otherwise; bad input changes nothing.
int RunRestore(const RestoreRequest& request, const EnvironmentSettings& settings,
               const Clock& clock, std::istream& in, bool interactive, std::ostream& out,
               std::ostream& err);

}  // namespace krv
