// What is checked of a company's database before its rebuild stops anything: that the
// file is there for this program to move, which file it really is, and that the rebuild
// can be carried through in its folder. A company that fails any of it costs no stop of
// the service, no shutdown and no journal. One preflight serves one run of the cycle, so
// that two rows of the register that name one file are not both rebuilt.
#pragma once

#include <set>
#include <string>

namespace krv {

struct PreflightOutcome {
    // The file the turn works on: ARCHIVO with every link in its path followed.
    std::string realPath;
    // "" when the turn may go on; otherwise why not, naming the file and the fix.
    std::string problem;
};

class RebuildPreflight {
public:
    // `adminDatabaseFile`: the admin database's file as its server names it
    // (MON$DATABASE), never RUTABD's text, which may be an alias: that file is never
    // rebuilt, whatever path or link a row names it by. `adminUnknown`: why the server
    // could not say; then no company is rebuilt.
    explicit RebuildPreflight(const std::string& adminDatabaseFile,
                              const std::string& adminUnknown = {});

    PreflightOutcome check(const std::string& databasePath);

private:
    std::string adminUnknown_;
    // The admin database's file with its links followed, and its identity ("" when it is
    // not a file of this machine).
    std::string adminReal_;
    std::string adminIdentity_;
    // The files (by path and by identity) that rows of this run have named.
    std::set<std::string> named_;
};

}  // namespace krv
