// A company register on the real server for the pass tests: an admin database with
// EMPRESAS, company databases with rows, the settings file, and the data module.
#pragma once

#include <sys/types.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fakes/RecordingSinks.h"
#include "logs/MaintenanceLog.h"
#include "maintenance/pass/TDatosLic.h"
#include "support/FirebirdServer.h"
#include "support/Settings.h"

namespace krv::test {

struct Company {
    int id;
    std::string codigo;
    std::string nombre;
    std::string anofis;
    std::string archivo;
    // Schedule columns and their SQL values (dialect 1 literals, or NULL).
    std::map<std::string, std::string> schedule;
};

class RegisterFixture : public ::testing::Test {
protected:
    RegisterFixture();

    // Creates the admin database; with the schedule columns when asked. With a character
    // set ("WIN1252"), CODIGO, NOMBRE and ARCHIVO are declared in it; without one they
    // have none (NONE), as the accounting system makes them.
    void createRegister(bool withScheduleColumns, const std::string& textCharacterSet = "");
    // Adds the row; the company's database is not created.
    void addCompany(const Company& company);
    // Creates a company database with a table of `rows` rows.
    std::string createCompanyDatabase(const std::string& name, int rows);
    // Writes ADMINBD.inf for the admin database and the backup folder.
    void writeSettings(const std::string& backupFolder);
    // Creates the data module (after the settings are written), with `settings`, or
    // else with the environment's settings as the program reads them when it starts.
    TDatosLic& datos();
    // Ends the data module, as a restart of the program does: the next datos() makes it
    // again, with the settings as they stand then.
    void restartDatos() { datos_.reset(); }

    // Rows of a statement on the admin database ("a|b|<null>").
    std::vector<std::string> adminRows(const std::string& sql);
    // The activity lines with the stamp taken off stamped lines.
    std::vector<std::string> activityMessages() const;
    // The run log's lines with their stamps taken off, split at CR LF.
    std::vector<std::string> runLogMessages(const std::string& folder) const;

    std::shared_ptr<const FbClient> client = FbClient::Load();
    // The data folder, where the server writes: the databases, and the backups below it.
    ServerFolder dir;
    // The installation folder, only root's: the settings, the batch file, the journal.
    TempDir install;
    FixedClock clock = FixedClock::atLocal(2024, 5, 3, 14, 30, 7);
    RecordingActivity activity;
    RecordingBoxes boxes;
    TGlobal global{boxes, install.path()};
    MaintenanceLog log{activity, clock};
    MaintenanceValues values;
    std::string adminPath;
    std::string backupFolder;
    // The settings the data module is made with, when a test gives them; otherwise the
    // process's environment when datos() makes it, with no proof of the backups after a
    // run unless a test asks for one.
    std::optional<EnvironmentSettings> settings;

private:
    std::unique_ptr<TDatosLic> datos_;
};

// The schedule of a company marked for the cycle and for no backup.
extern const std::map<std::string, std::string> kRebuildOn;

// The inode of the file at the path; 0 when there is none.
ino_t inodeOf(const std::string& path);

// The line is among the lines; the expected lines follow each other among them.
bool contains(const std::vector<std::string>& lines, const std::string& line);
bool containsInOrder(const std::vector<std::string>& lines,
                     const std::vector<std::string>& expected);

// Restarts the server with its clock pinned at the moment ("YYYY-MM-DD HH:MM:SS"), and
// back on the real clock when it goes.
class PinnedServerClock {
public:
    explicit PinnedServerClock(const std::string& moment);
    ~PinnedServerClock();
    PinnedServerClock(const PinnedServerClock&) = delete;
    PinnedServerClock& operator=(const PinnedServerClock&) = delete;
};

}  // namespace krv::test
