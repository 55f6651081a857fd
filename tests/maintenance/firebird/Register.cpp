/*
 * Builds a company register on the real server: an admin database from the EMPRESAS script,
 * optionally with character-set columns and schedule columns, company databases filled with
 * numbered rows, and the settings file. It also creates the data module lazily and provides
 * readers that strip the clock stamp from activity and run-log lines. The constructor fixes the
 * admin and backup paths that every later step uses. createRegister must run before addCompany or
 * adminRows can connect, and writeSettings before datos(). PinnedServerClock brackets a scope in
 * which the server runs on a pinned clock.
 */
#include "Register.h"

#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include "maintenance/pass/MaintenanceSql.h"
#include "support/RegisterSql.h"
#include "support/SqlScript.h"

namespace krv::test {

RegisterFixture::RegisterFixture() {
    // The data module logs in with ISC_PASSWORD, as the program does.
    ::setenv("ISC_PASSWORD", ServerPassword().c_str(), 1);
    values.setInterval("00", "30");
    adminPath = dir.folder() + "ADMIN.GDB";
    // The trailing slash lets file names be appended directly, as writeSettings and the tests do.
    backupFolder = dir.folder() + "Backups/";
}

void RegisterFixture::createRegister(bool withScheduleColumns,
                                     const std::string& textCharacterSet) {
    // EMPRESAS as the scripts make it; the schedule columns by the program's statements.
    std::vector<std::string> statements = SqlStatements(kEmpresasSql);
    if (!textCharacterSet.empty()) {
        // For example, "NOMBRE VARCHAR(60)" becomes "NOMBRE VARCHAR(60) CHARACTER SET WIN1252".
        // The \b stops a longer name ending in one of the three from matching.
        const std::regex column(R"(\b((CODIGO|NOMBRE|ARCHIVO) VARCHAR\(\d+\)))");
        for (std::string& statement : statements) {
            statement =
                std::regex_replace(statement, column, "$1 CHARACTER SET " + textCharacterSet);
        }
    }
    if (withScheduleColumns) {
        // These are appended after the script's statements, so the columns follow the script's own
        // columns in kScheduleColumns order.
        for (const ScheduleColumn& column : MaintenanceSql::kScheduleColumns) {
            statements.push_back(MaintenanceSql::ColumnAddition(column));
        }
    }
    CreateDatabase(client, adminPath, statements);
}

void RegisterFixture::addCompany(const Company& c) {
    std::string columns =
        "EMPRESAID,CODIGO,NOMBRE,NIT,ANOFIS,ULTPERIODO,ARCHIVO,CONSOLIDA,RUTALOGO";
    // Double-quoted values are dialect 1 string literals. NIT, ULTPERIODO, CONSOLIDA and RUTALOGO
    // get fixed values.
    std::string valuesSql = std::to_string(c.id) + ",\"" + c.codigo + "\",\"" + c.nombre +
                            "\",\"900\",\"" + c.anofis + "\",\"12\",\"" + c.archivo +
                            "\",\"N\",\"\"";
    // Values are spliced in as raw SQL and std::map yields them in key order. For example,
    // {"REALIZABACKUP", "\"N\""} appends ",REALIZABACKUP" and ",\"N\"".
    for (const auto& [column, value] : c.schedule) {
        columns += "," + column;
        valuesSql += "," + value;
    }
    TDatabaseConnection connection(client);
    ConnectTo(connection, adminPath);
    connection.Execute("INSERT INTO EMPRESAS (" + columns + ") VALUES (" + valuesSql + ")", false);
}

std::string RegisterFixture::createCompanyDatabase(const std::string& name, int rows) {
    const std::string path = dir.folder() + name;
    // The loop inserts IDs 0 to rows-1, so 200 rows give a count of 200 and a maximum ID of 199.
    CreateDatabase(
        client, path,
        {"CREATE TABLE ASIENTOS (ID INTEGER NOT NULL PRIMARY KEY, DETALLE VARCHAR(40))",
         "EXECUTE BLOCK AS DECLARE I INTEGER = 0; BEGIN WHILE (I < " + std::to_string(rows) +
             ") DO BEGIN INSERT INTO ASIENTOS VALUES (:I, \"asiento \" || :I); I = I "
             "+ 1; END END"});
    return path;
}

void RegisterFixture::writeSettings(const std::string& folder) {
    // Lines end in CR LF. The folder is written exactly as given, trailing slash included.
    install.write("ADMINBD.inf", "SERVIDOR=localhost\r\nRUTABD=" + adminPath +
                                     "\r\nRUTABACKUP=" + folder + "\r\n");
}

TDatosLic& RegisterFixture::datos() {
    // The module is built once, on the first call, and restartDatos drops it. value_or builds the
    // default settings on every first call, even when settings are given.
    if (!datos_) {
        datos_ = std::make_unique<TDatosLic>(
            global, log, clock, values,
            settings.value_or(test::SettingsWith({{"KRV_VERIFY_BUDGET", "0"}})));
        // The data root is placed under the server's folder.
        datos_->SetDataRoot(dir.folder() + "datos-krv/");
    }
    return *datos_;
}

std::vector<std::string> RegisterFixture::adminRows(const std::string& sql) {
    TDatabaseConnection connection(client);
    ConnectTo(connection, adminPath);
    return RowsOf(connection, sql);
}

namespace {
// The stamp of the test's clock (C locale), which pauses move on.
const std::regex kStamp(R"(^05/0[34]/24 - \d\d:\d\d:\d\d)");

std::string unstamped(const std::string& line) {
    std::smatch match;
    // Because the pattern is anchored at ^, only a stamp at the very start is removed. A line
    // without one comes back marked "[raw]" so that comparisons show it.
    return std::regex_search(line, match, kStamp) ? line.substr(match.length(0)) : "[raw]" + line;
}
}  // namespace

std::vector<std::string> RegisterFixture::activityMessages() const {
    std::vector<std::string> messages;
    for (const std::string& line : activity.lines()) {
        messages.push_back(unstamped(line));
    }
    return messages;
}

std::vector<std::string> RegisterFixture::runLogMessages(const std::string& folder) const {
    // A missing file gives an empty stream and therefore no messages.
    std::ifstream in(folder + "Log Backup KRV 202405.txt", std::ios::binary);
    std::stringstream content;
    content << in.rdbuf();
    const std::string text = content.str();
    std::vector<std::string> messages;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = text.find("\r\n", start);
        // A last piece without CR LF is kept unstripped, marked "[no CR LF]". For example,
        // "a\r\nb" gives the unstamped "a", then "[no CR LF]b".
        if (end == std::string::npos) {
            messages.push_back("[no CR LF]" + text.substr(start));
            break;
        }
        messages.push_back(unstamped(text.substr(start, end - start)));
        start = end + 2;
    }
    return messages;
}

namespace {
void runClockScript(const std::string& argument) {
    // The argument is single-quoted so a moment containing a space reaches the script as one word.
    const std::string command = std::string(KRV_CLOCK_SCRIPT) + " '" + argument + "'";
    const int status = std::system(command.c_str());
    // A non-zero result covers both a failed shell and a non-zero exit from the script.
    if (status != 0) {
        throw std::runtime_error("cannot set the server's clock: " + command);
    }
}
}  // namespace

PinnedServerClock::PinnedServerClock(const std::string& moment) {
    // If this throws, the object is never constructed, so the destructor does not try to restore
    // the real clock.
    runClockScript(moment);
}

PinnedServerClock::~PinnedServerClock() {
    // Exceptions are swallowed because a throw out of a destructor would end the process.
    try {
        runClockScript("--real");
    } catch (...) {
    }
}

const std::map<std::string, std::string> kRebuildOn{{"REALIZABACKUP", "\"N\""},
                                                    {"REALIZARESTORE", "\"S\""}};

ino_t inodeOf(const std::string& path) {
    struct stat info {};
    // A failed stat gives 0.
    return ::stat(path.c_str(), &info) == 0 ? info.st_ino : 0;
}

bool contains(const std::vector<std::string>& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

bool containsInOrder(const std::vector<std::string>& lines,
                     const std::vector<std::string>& expected) {
    // std::search looks for the expected lines as one contiguous run. An empty expected list
    // matches whenever lines is non-empty.
    return std::search(lines.begin(), lines.end(), expected.begin(), expected.end()) != lines.end();
}

}  // namespace krv::test
