// What is checked of a company's database before its rebuild stops anything: that the
// file is there for this program to move, which file it really is, and that the rebuild
// can be carried through in its folder. A company that fails any of it costs no stop of
// the service, no shutdown and no journal. One preflight serves one run of the cycle, so
// that two rows of the register that name one file are not both rebuilt.
#pragma once

#include <set>
#include <string>

namespace krv {

// The admin database's path in the connection string "{server}:{path}".
std::string AdminDatabasePathOf(const std::string& connection);

struct PreflightOutcome {
    // The file the turn works on: ARCHIVO with every link in its path followed.
    std::string realPath;
    // "" when the turn may go on; otherwise why not, naming the file and the fix.
    std::string problem;
};

class RebuildPreflight {
public:
    // `adminDatabasePath`: the admin database's path on this machine (RUTABD), which is
    // never rebuilt.
    explicit RebuildPreflight(const std::string& adminDatabasePath);

    PreflightOutcome check(const std::string& databasePath);

private:
    std::string adminIdentity_;
    // The files (by path and by identity) that rows of this run have named.
    std::set<std::string> named_;
};

}  // namespace krv
