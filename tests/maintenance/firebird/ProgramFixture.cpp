/*
 * Runs the program as a separate process on a one-company installation and inspects what it leaves
 * behind from outside: files in the data folder, the database header as fbsvcmgr reports it, rows
 * read over a fresh connection, and the service's pid file. oneCompany builds the installation in
 * the order its parts depend on: the register, then the company database, then its register row,
 * then the settings file. The constructor and destructor bracket every test, so the service runs
 * again after a test whatever that test did to it.
 */
#include "ProgramFixture.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

namespace krv::test {

ProgramFixture::ProgramFixture() {
    // fbsvcmgr logs in from the environment, as the program does.
    ::setenv("ISC_USER", "SYSDBA", 1);
}

ProgramFixture::~ProgramFixture() {
    // Whatever a test did, the server runs afterwards.
    StartDatabaseService();
}

std::string ProgramFixture::oneCompany() {
    // The schedule columns have to exist before the insert, because kRebuildOn names REALIZABACKUP
    // and REALIZARESTORE.
    createRegister(true);
    const std::string path = createCompanyDatabase("EMP1.GDB", 200);
    addCompany({1, "001", "EMPRESA UNO", "2019", path, kRebuildOn});
    writeSettings(backupFolder);
    return path;
}

void ProgramFixture::batchFile(const std::string& script) {
    // Any earlier batch file is overwritten.
    install.write("gfixonline.Bat", "#!/bin/sh\n" + script + "\n");
    // This replaces every permission bit: the owner gets read, write and execute, and group and
    // others get nothing.
    std::filesystem::permissions(install.path() / "gfixonline.Bat",
                                 std::filesystem::perms::owner_all);
}

std::vector<std::string> ProgramFixture::filesStartingWith(const std::string& prefix) const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
        const std::string name = entry.path().filename().string();
        // rfind with position 0 is a prefix test. For example, "EMP1Copia-x.GDB" matches the
        // prefix "EMP1Copia-". The order of the results follows the directory iteration, which is
        // unspecified.
        if (name.rfind(prefix, 0) == 0) {
            names.push_back(dir.folder() + name);
        }
    }
    return names;
}

std::vector<std::string> ProgramFixture::companyRows(const std::string& path) {
    TDatabaseConnection connection(client);
    ConnectTo(connection, path);
    // With the 200 rows that oneCompany creates (IDs 0 to 199), this yields {"200|199"}.
    return RowsOf(connection, "SELECT COUNT(*), MAX(ID) FROM ASIENTOS");
}

std::string ProgramFixture::headerAttributes(const std::string& path) const {
    // Paths of the tests' folders hold no quotes.
    const std::string command =
        "fbsvcmgr localhost:service_mgr -action_db_stats -sts_hdr_pages "
        "-dbname '" +
        path + "' 2>&1";
    // Error output goes into the same pipe but never starts with "Attributes", so when the header
    // cannot be read the result stays empty.
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) {
        return {};
    }
    std::string attributes;
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) {
        std::string line(buffer);
        const std::size_t start = line.find_first_not_of(" \t");
        // The 10 is the length of "Attributes". Leading blanks are skipped first, and if several
        // lines match, the last one wins.
        if (start != std::string::npos && line.compare(start, 10, "Attributes") == 0) {
            while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) {
                line.pop_back();
            }
            attributes = line.substr(start);
        }
    }
    ::pclose(pipe);
    return attributes;
}

pid_t ProgramFixture::guardianPid() const {
    // When the file is missing or unreadable, the extraction fails and pid stays 0.
    std::ifstream in("/var/run/firebird3.0/firebird.pid");
    long pid = 0;
    in >> pid;
    return static_cast<pid_t>(pid);
}

bool ProgramFixture::waitUntil(const std::function<bool()>& condition, std::chrono::seconds bound) {
    const auto deadline = std::chrono::steady_clock::now() + bound;
    for (;;) {
        // The condition is checked before the deadline, so a condition that already holds returns
        // at once, even with a zero bound.
        if (condition()) {
            return true;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

}  // namespace krv::test
