/*
 * Checks how EnvironmentSettings is read from a set of variables passed through test::SettingsOf:
 * the defaults when nothing is set, each value reaching its field, and unreadable values becoming
 * refusals that name the variable, kept in the table's order while the field keeps its default.
 * The table from EnvironmentVariables() is also checked against the help text, which must fit in
 * eighty columns, and, off Windows, against the README's table and the manual page's ENVIRONMENT
 * section, both read from the source tree at KRV_SOURCE_DIR.
 */
#include "settings/EnvironmentSettings.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "support/Settings.h"

namespace krv {
namespace {

using std::chrono::milliseconds;
using std::chrono::minutes;
using std::chrono::seconds;
using Variables = std::map<std::string, std::string>;

// A program and a folder by this system's full paths.
#ifdef _WIN32
constexpr const char* kProgram = "C:\\Herramientas\\copia.exe";
// The command and folder settings below are refused unless they give full paths of the running
// system, so each platform gets its own.
constexpr const char* kFolder = "D:\\Verificacion";
#else
constexpr const char* kProgram = "/usr/bin/copy";
constexpr const char* kFolder = "/srv/scratch";
#endif

TEST(EnvironmentSettings, NothingSetGivesTheDefaultsAndNoRefusal) {
    const EnvironmentSettings settings = test::SettingsOf({});
    EXPECT_TRUE(settings.refusals.empty());
    EXPECT_EQ(settings.adminPassword, kDefaultAdminPassword);
    EXPECT_EQ(settings.serviceName, "");
    EXPECT_EQ(settings.batchPause, seconds(20));
    EXPECT_EQ(settings.batchTimeout, minutes(30));
    EXPECT_EQ(settings.rebuildGrace, minutes(60));
    EXPECT_EQ(settings.freeReserve.text(), "10%");
    EXPECT_EQ(settings.offsiteTimeout, minutes(60));
    EXPECT_EQ(settings.notifyTimeout, minutes(5));
    EXPECT_FALSE(settings.offsiteCommand.set());
    EXPECT_FALSE(settings.offsiteFetchCommand.set());
    EXPECT_FALSE(settings.notifyCommand.set());
    EXPECT_FALSE(settings.notifyAlways);
    EXPECT_EQ(settings.verify.budget, minutes(20));
    // Window ends are minutes after midnight: 22 * 60 = 1320 is 22:00 and 6 * 60 = 360 is 06:00,
    // so the default window crosses midnight.
    EXPECT_EQ(settings.verify.windowStart, 22 * 60);
    EXPECT_EQ(settings.verify.windowEnd, 6 * 60);
    EXPECT_FALSE(settings.retention.on());
}

TEST(EnvironmentSettings, EveryValueThatIsReadReachesItsField) {
    // " 45 " shows that blanks around a number are taken, while "5\n" is refused below; "Yes" and
    // "si" show the accepted spellings of a yes; "23-5:30" mixes a bare hour with HH:MM.
    const EnvironmentSettings s = test::SettingsOf({
        {"ISC_PASSWORD", ""},
        {"KRV_SERVICE", "firebird"},
        {"KRV_FBCLIENT", "/opt/fb/lib/libfbclient.so"},
        {"KRV_BATCH_PAUSE", "0"},
        {"KRV_BATCH_TIMEOUT", " 45 "},
        {"KRV_REBUILD_GRACE", "0"},
        {"KRV_FREE_RESERVE", "5G"},
        {"KRV_METRICS_FILE", "/var/lib/krv.prom"},
        {"KRV_OFFSITE_COMMAND", std::string(kProgram) + " \"two words\""},
        {"KRV_OFFSITE_FETCH_COMMAND", std::string(kProgram) + " repo"},
        {"KRV_OFFSITE_TIMEOUT", "1440"},
        {"KRV_NOTIFY_COMMAND", kProgram},
        {"KRV_NOTIFY_ALWAYS", "Yes"},
        {"KRV_NOTIFY_TIMEOUT", "1"},
        {"KRV_VERIFY_BUDGET", "0"},
        {"KRV_VERIFY_HOURS", "23-5:30"},
        {"KRV_VERIFY_FOLDER", kFolder},
        {"KRV_VERIFY_FULL", "si"},
        {"KRV_KEEP_LAST", "3"},
        {"KRV_KEEP_COPIES", "1"},
    });
    // The streamed text is only built when the expectation fails, that is when refusals is not
    // empty, so front() has an element to read.
    EXPECT_TRUE(s.refusals.empty()) << s.refusals.front().text;
    // ISC_PASSWORD set to "" replaces the default password with an empty one instead of counting
    // as unset, unlike every other variable (see AnEmptyValueIsNotSet).
    EXPECT_EQ(s.adminPassword, "");  // set, even empty, as Firebird's own tools take it
    EXPECT_EQ(s.serviceName, "firebird");
    EXPECT_EQ(s.clientLibrary, "/opt/fb/lib/libfbclient.so");
    // The pause is set in seconds and held as a duration: "0" gives zero either way.
    EXPECT_EQ(s.batchPause, milliseconds(0));
    EXPECT_EQ(s.batchTimeout, minutes(45));
    EXPECT_EQ(s.rebuildGrace, minutes(0));
    // "5G" is an absolute size: over a 100 GiB volume (100 << 30 bytes) BytesOf gives 5 << 30, 5
    // GiB, where a "%" value would scale with the volume.
    EXPECT_EQ(s.freeReserve.BytesOf(100ull << 30), 5ull << 30);
    EXPECT_EQ(s.metricsFile, "/var/lib/krv.prom");
    EXPECT_EQ(s.offsiteCommand.argv, (std::vector<std::string>{kProgram, "two words"}));
    EXPECT_EQ(s.offsiteFetchCommand.argv, (std::vector<std::string>{kProgram, "repo"}));
    EXPECT_EQ(s.offsiteTimeout, minutes(1440));
    EXPECT_EQ(s.notifyCommand.argv, std::vector<std::string>{kProgram});
    EXPECT_TRUE(s.notifyAlways);
    EXPECT_EQ(s.notifyTimeout, minutes(1));
    EXPECT_EQ(s.verify.budget, minutes(0));
    EXPECT_EQ(s.verify.windowStart, 23 * 60);
    // "23" with no minutes gives 23 * 60 = 1380; "5:30" gives 5 * 60 + 30 = 330, that is 05:30.
    EXPECT_EQ(s.verify.windowEnd, 5 * 60 + 30);
    // With KRV_VERIFY_FOLDER set, the set folder is returned in place of the "/b/" passed in, with
    // a trailing separator added.
    EXPECT_EQ(s.verify.ScratchFolder("/b/"), std::string(kFolder) + "/");
    EXPECT_TRUE(s.verify.fullValidation);
    EXPECT_EQ(s.retention.keepLast, 3);
    EXPECT_EQ(s.retention.keepCopies, 1);
    // An unset KRV_KEEP_DAILY stays empty rather than zero while KEEP_LAST and KEEP_COPIES turn
    // retention on.
    EXPECT_FALSE(s.retention.keepDaily.has_value());
}

// A value that cannot be read is refused with a line that names it, and the field keeps
// its default, which no step uses while the refusal stands.
struct Refused {
    // The variable set on its own, its raw value, and the exact refusal text expected.
    const char* variable;
    const char* value;
    const char* line;
};

class EnvironmentSettingsRefusal : public testing::TestWithParam<Refused> {};

TEST_P(EnvironmentSettingsRefusal, IsALineNamingTheValue) {
    const Refused c = GetParam();
    const EnvironmentSettings settings = test::SettingsOf({{c.variable, c.value}});
    ASSERT_EQ(settings.refusals.size(), 1u);
    EXPECT_EQ(settings.refusals.front().variable, c.variable);
    EXPECT_EQ(settings.refusals.front().text, c.line);
    // refusalOf gives the refusal text of any listed variable that was refused, or "" when none
    // was; KRV_OTHER is never set, so only c.variable can match.
    EXPECT_EQ(settings.refusalOf({"KRV_OTHER", c.variable}), c.line);
    EXPECT_EQ(settings.refusalOf({"KRV_OTHER"}), "");
}

// The ranges differ by variable: BATCH_TIMEOUT and the other timeouts start at 1, REBUILD_GRACE
// and KEEP_DAILY at 0, KEEP_COPIES at 1. A newline in a value is shown escaped as \n, so the
// refusal stays on one line.
INSTANTIATE_TEST_SUITE_P(
    Values, EnvironmentSettingsRefusal,
    testing::Values(
        Refused{"KRV_BATCH_PAUSE", "601",
                "KRV_BATCH_PAUSE=601 is not valid: whole seconds from 0 to 600"},
        Refused{"KRV_BATCH_PAUSE", "-1",
                "KRV_BATCH_PAUSE=-1 is not valid: whole seconds from 0 to 600"},
        Refused{"KRV_BATCH_PAUSE", "5\n",
                "KRV_BATCH_PAUSE=5\\n is not valid: whole seconds from 0 to 600"},
        Refused{"KRV_BATCH_TIMEOUT", "0",
                "KRV_BATCH_TIMEOUT=0 is not valid: whole minutes from 1 to 1440"},
        Refused{"KRV_REBUILD_GRACE", "1441",
                "KRV_REBUILD_GRACE=1441 is not valid: whole minutes from 0 to 1440"},
        Refused{"KRV_REBUILD_GRACE", "1h",
                "KRV_REBUILD_GRACE=1h is not valid: whole minutes from 0 to 1440"},
        Refused{"KRV_OFFSITE_TIMEOUT", "90m",
                "KRV_OFFSITE_TIMEOUT=90m is not valid: whole minutes from 1 to 1440"},
        Refused{"KRV_NOTIFY_TIMEOUT", "1441",
                "KRV_NOTIFY_TIMEOUT=1441 is not valid: whole minutes from 1 to 1440"},
        Refused{"KRV_NOTIFY_ALWAYS", "always",
                "KRV_NOTIFY_ALWAYS=always is not valid: 1 (yes, true, si) or 0 (no, false)"},
        Refused{"KRV_FREE_RESERVE", "101%",
                "KRV_FREE_RESERVE=101% is not valid: a share of the volume (\"10%\") or a size "
                "(\"5G\", \"500M\", \"64K\", a number of bytes)"},
        Refused{"KRV_OFFSITE_COMMAND", "copy.sh",
                "KRV_OFFSITE_COMMAND: el programa debe darse con su ruta completa (/...)"},
        Refused{"KRV_OFFSITE_FETCH_COMMAND", "fetch.sh latest",
                "KRV_OFFSITE_FETCH_COMMAND: el programa debe darse con su ruta completa (/...)"},
        Refused{"KRV_OFFSITE_FETCH_COMMAND", "/usr/bin/fetch \"repo",
                "KRV_OFFSITE_FETCH_COMMAND: comillas sin cerrar"},
        Refused{"KRV_NOTIFY_COMMAND", "/bin/tell 'x'",
                "KRV_NOTIFY_COMMAND: comilla simple o barra invertida; sin shell, solo las "
                "comillas dobles agrupan una palabra con blancos"},
        Refused{"KRV_VERIFY_BUDGET", "-5",
                "KRV_VERIFY_BUDGET=-5: se esperan minutos de 0 a 1440 (0: sin verificacion)"},
        Refused{"KRV_VERIFY_HOURS", "22-6x",
                "KRV_VERIFY_HOURS=22-6x: se espera una ventana HH:MM-HH:MM, como 22:00-06:00 "
                "(00:00-00:00: todo el dia)"},
        Refused{"KRV_VERIFY_FOLDER", "scratch",
                "KRV_VERIFY_FOLDER=scratch: se espera la ruta completa de una carpeta"},
        Refused{"KRV_VERIFY_FULL", "2", "KRV_VERIFY_FULL=2: se espera 1 (si) o 0 (no)"},
        Refused{"KRV_KEEP_COPIES", "0",
                "KRV_KEEP_COPIES=0: must be a whole number from 1 to 100000"},
        Refused{"KRV_KEEP_DAILY", "1e3",
                "KRV_KEEP_DAILY=1e3: must be a whole number from 0 to 100000"}),
    [](const testing::TestParamInfo<Refused>& param) {
        // The name is the variable without its first four characters, "KRV_", plus the case index,
        // e.g. "BATCH_PAUSE_0"; the index keeps the names apart where one variable has several
        // cases.
        return std::string(param.param.variable).substr(4) + "_" + std::to_string(param.index);
    });

// One refused KEEP_ value turns retention off, although KEEP_LAST and KEEP_COPIES were read; the
// refusal is found by asking for all four retention variables at once.
TEST(EnvironmentSettings, ARefusedRetentionValueTurnsRetentionOffAltogether) {
    const EnvironmentSettings settings = test::SettingsOf(
        {{"KRV_KEEP_LAST", "3"}, {"KRV_KEEP_MONTHLY", "x"}, {"KRV_KEEP_COPIES", "2"}});
    EXPECT_FALSE(settings.retention.on());
    EXPECT_EQ(settings.refusalOf(
                  {"KRV_KEEP_LAST", "KRV_KEEP_DAILY", "KRV_KEEP_MONTHLY", "KRV_KEEP_COPIES"}),
              "KRV_KEEP_MONTHLY=x: must be a whole number from 0 to 100000");
}

// VERIFY_FULL is refused alongside the two timeouts, yet it comes last, because refusals follow
// the table's order.
TEST(EnvironmentSettings, EveryRefusalIsKeptInTheTablesOrder) {
    const EnvironmentSettings settings = test::SettingsOf(
        {{"KRV_VERIFY_FULL", "x"}, {"KRV_BATCH_TIMEOUT", "x"}, {"KRV_NOTIFY_TIMEOUT", "x"}});
    ASSERT_EQ(settings.refusals.size(), 3u);
    EXPECT_EQ(settings.refusals[0].variable, "KRV_BATCH_TIMEOUT");
    EXPECT_EQ(settings.refusals[1].variable, "KRV_NOTIFY_TIMEOUT");
    EXPECT_EQ(settings.refusals[2].variable, "KRV_VERIFY_FULL");
}

TEST(EnvironmentSettings, AnEmptyValueIsNotSet) {
    Variables variables;
    for (const EnvironmentVariable& variable : EnvironmentVariables()) {
        // ISC_PASSWORD is left out because an empty ISC_PASSWORD counts as set; every other
        // variable set to "" must behave as unset, with no refusal and its default kept.
        if (std::string(variable.name) != "ISC_PASSWORD") {
            variables[variable.name] = "";
        }
    }
    const EnvironmentSettings settings = test::SettingsOf(variables);
    EXPECT_TRUE(settings.refusals.empty());
    EXPECT_EQ(settings.batchPause, seconds(20));
    EXPECT_FALSE(settings.offsiteCommand.set());
    EXPECT_FALSE(settings.retention.on());
}

TEST(EnvironmentSettings, TheHelpTextNamesEveryVariableWithinEightyColumns) {
    const std::string help = EnvironmentHelp();
    for (const EnvironmentVariable& variable : EnvironmentVariables()) {
        // A name too long for its column stands on a line of its own.
        const std::string named = "  " + std::string(variable.name);
        EXPECT_TRUE(help.find(named + " ") != std::string::npos ||
                    help.find(named + "\n") != std::string::npos)
            << variable.name;
    }
    std::istringstream lines(help);
    for (std::string line; std::getline(lines, line);) {
        // Less than 80 means at most 79 characters; getline has already taken off the newline.
        EXPECT_LT(line.size(), 80u) << line;
    }
}

#ifndef _WIN32
// A missing file reads as "", which the callers catch with an empty check or a failed heading
// search.
std::string SourceFile(const std::string& name) {
    std::ifstream in(std::string(KRV_SOURCE_DIR) + "/" + name);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::set<std::string> TableNames() {
    std::set<std::string> names;
    for (const EnvironmentVariable& variable : EnvironmentVariables()) {
        names.insert(variable.name);
    }
    return names;
}

// The README's table of the environment lists the same variables with the same defaults.
TEST(EnvironmentSettings, TheReadmesTableIsTheTable) {
    const std::string readme = SourceFile("README.md");
    ASSERT_FALSE(readme.empty());
    std::map<std::string, std::string> rows;
    // Matches a table row at a line start whose first cell is a backquoted KRV_ or ISC_ name,
    // capturing the name and the second cell, its default.
    const std::regex row(R"(\n\| `((?:KRV|ISC)_[A-Z_]+)` \|([^|]*)\|)");
    for (auto it = std::sregex_iterator(readme.begin(), readme.end(), row);
         it != std::sregex_iterator(); ++it) {
        std::string shown = (*it)[2].str();
        // Trims blanks on both sides; on an all-blank cell find_last_not_of gives npos, npos + 1
        // wraps to 0 and the cell is emptied, and the std::min keeps the second erase within the
        // now empty string.
        shown.erase(shown.find_last_not_of(' ') + 1);
        shown.erase(0, std::min(shown.size(), shown.find_first_not_of(' ')));
        // One pair of backquotes is taken off, so " `20` " ends as "20" and is compared as plain
        // text with defaultText.
        if (shown.size() >= 2 && shown.front() == '`' && shown.back() == '`') {
            shown = shown.substr(1, shown.size() - 2);
        }
        rows[(*it)[1].str()] = shown;
    }
    for (const EnvironmentVariable& variable : EnvironmentVariables()) {
        ASSERT_TRUE(rows.count(variable.name)) << variable.name << " is not in the README";
        EXPECT_EQ(rows[variable.name], variable.defaultText) << variable.name;
    }
    // Every table name was already found, so equal sizes also mean the README has no row for a
    // variable outside the table.
    EXPECT_EQ(rows.size(), EnvironmentVariables().size());
}

// The manual page's ENVIRONMENT names the same variables, and only those.
TEST(EnvironmentSettings, TheManualPagesEnvironmentIsTheTable) {
    const std::string page = SourceFile("packaging/krvbackup.8.scd");
    const std::size_t begin = page.find("\n# ENVIRONMENT");
    ASSERT_NE(begin, std::string::npos);
    // The section ends at the next "# " heading; if there is none, end is npos, end - begin runs
    // past the text and substr takes the rest of the page.
    const std::size_t end = page.find("\n# ", begin + 1);
    const std::string section = page.substr(begin, end - begin);
    std::set<std::string> names;
    const std::regex name(R"(\*((?:KRV|ISC)_[A-Z_]+)\*)");
    std::istringstream lines(section);
    for (std::string line; std::getline(lines, line);) {
        // Only lines that begin with '*' are read as entry heads, so a bold name inside an entry's
        // text is not counted.
        if (line.empty() || line.front() != '*') {
            continue;  // an entry's words, not its names
        }
        for (auto it = std::sregex_iterator(line.begin(), line.end(), name);
             it != std::sregex_iterator(); ++it) {
            names.insert((*it)[1].str());
        }
    }
    // Set equality catches both a variable missing from the page and a name the table lacks.
    EXPECT_EQ(names, TableNames());
}
#endif

}  // namespace
}  // namespace krv
