// The program itself (krvbackup) run as a process on a one-company installation on the
// real server, with what the process-level tests look at from outside: the files in the
// installation folder, the database's header as the server's own tool reads it, a
// connection, the database service.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "Register.h"
#include "support/RunProgram.h"

namespace krv::test {

class ProgramFixture : public RegisterFixture {
protected:
    ProgramFixture();
    ~ProgramFixture() override;

    // One company with 200 rows, marked for the rebuild; its database path.
    std::string oneCompany();
    // Writes "gfixonline.Bat" as a shell script.
    void batchFile(const std::string& script);

    bool journalExists() const { return !JournalsIn(install).empty(); }
    // The files of the folder whose names begin with the prefix ("EMP1Copia-").
    std::vector<std::string> filesStartingWith(const std::string& prefix) const;
    // "count|max id" of the company table, through the server.
    std::vector<std::string> companyRows(const std::string& path);
    // The "Attributes" line of the database's header, as fbsvcmgr reports it; empty
    // when the header cannot be read.
    std::string headerAttributes(const std::string& path) const;
    // The process id of the service's guardian; 0 when there is none.
    pid_t guardianPid() const;

    // Polls until the condition holds or the bound has passed; true when it held.
    static bool waitUntil(const std::function<bool()>& condition, std::chrono::seconds bound);
};

}  // namespace krv::test
