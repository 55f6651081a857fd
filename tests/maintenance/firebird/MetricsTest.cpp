// The metrics file for Prometheus (node_exporter's textfile collector), written by
// `krvbackup --check --metrics FILE` and after each run of `--run-now`: Prometheus's own
// checker accepts it, and it holds the values of a known register.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "Register.h"
#include "Volume.h"
#include "base/Utf8Text.h"
#include "maintenance/space/FreeSpace.h"
#include "maintenance/verify/VerifyState.h"
#include "platform/VolumeSpace.h"
#include "support/RunProgram.h"

namespace krv::test {
namespace {

constexpr std::uint64_t kMiB = 1024 * 1024;

// Each sample line of the file, "name{labels}" to its value; with `lines`, how many
// sample lines there are (more than the map holds when a series is there twice).
std::map<std::string, std::string> samples(const std::string& path, std::size_t* lines = nullptr) {
    std::map<std::string, std::string> values;
    std::ifstream in(path);
    std::string line;
    std::size_t count = 0;
    while (std::getline(in, line)) {
        if (!line.empty() && line[0] != '#') {
            const std::size_t space = line.rfind(' ');
            values[line.substr(0, space)] = line.substr(space + 1);
            ++count;
        }
    }
    if (lines != nullptr) {
        *lines = count;
    }
    return values;
}

// promtool's verdict on the file, with what it said.
std::pair<int, std::string> promtool(const std::string& path) {
    const std::string report = path + ".promtool";
    const int status =
        std::system(("promtool check metrics < '" + path + "' > '" + report + "' 2>&1").c_str());
    std::ifstream in(report);
    std::stringstream text;
    text << in.rdbuf();
    return {status, text.str()};
}

std::int64_t localSeconds(int year, int month, int day, int hour, int minute) {
    std::tm at{};
    at.tm_year = year - 1900;
    at.tm_mon = month - 1;
    at.tm_mday = day;
    at.tm_hour = hour;
    at.tm_min = minute;
    at.tm_isdst = -1;
    return static_cast<std::int64_t>(std::mktime(&at));
}

std::int64_t now() {
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

class MetricsTest : public RegisterFixture {
protected:
    // The server's date ("2024-05-03") and a time of day twelve hours from its clock
    // ("2:00" at 14:30), at which a daily backup is not due now.
    struct ServerDay {
        std::string date;
        std::string twelveHoursAway;
    };
    ServerDay serverDay() {
        const std::string now =
            adminRows("SELECT CAST(\"NOW\" AS TIMESTAMP) FROM RDB$DATABASE").at(0);
        return {now.substr(0, 10),
                std::to_string((std::stoi(now.substr(11, 2)) + 12) % 24) + ":00"};
    }
};

TEST_F(MetricsTest, TheFilePassesPromtoolAndHoldsTheRegistersValues) {
    createRegister(true);
    // The run below must find only 002 due (its database is not there: one failure). 001
    // was backed up today, and its daily time is twelve hours from the server's clock,
    // which decides: a fixed time would make it due, and fail too, whenever the test ran
    // in the half hour after that time.
    const ServerDay server = serverDay();
    addCompany({1,
                "001",
                "AL DIA",
                "2019",
                "/x/A.GDB",
                {{"REALIZABACKUP", "\"S\""},
                 {"DIAMESBACKUP", "\"00\""},
                 {"HORABACKUP01", "\"" + server.twelveHoursAway + "\""},
                 {"FECHAULTBACKUP", "\"" + server.date + "\""},
                 {"HORAULTBACKUP", "\"00:05\""},
                 {"FECHAULTRESTORE", "\"05/01/2024\""},
                 {"HORAULTRESTORE", "\"03:00\""}}});
    // A name with a backslash and double quotes, which a label escapes.
    addCompany({2,
                "002",
                "SUR \\ \"\"NORTE\"\"",
                "2019",
                "/x/B.GDB",
                {{"REALIZABACKUP", "\"S\""},
                 {"DIAMESBACKUP", "\"00\""},
                 {"HORABACKUP01", "\"12:45\""},
                 {"FECHAULTBACKUP", "\"04/29/2024\""},
                 {"HORAULTBACKUP", "\"12:45\""}}});
    TmpfsVolume volume(16 * kMiB);
    writeSettings(volume.folder());
    std::ofstream(volume.folder() + "A-20240501-1245.GBK") << std::string(100, 'x');
    std::ofstream(volume.folder() + "A-20240503-0005.GBK") << std::string(1234, 'x');
    // 001's newest backup was proved; 002 never had a proof.
    VerifyRecord proof;
    proof.backupFile = volume.folder() + "A-20240503-0005.GBK";
    proof.bytes = 1234;
    proof.fileSeconds = FileStampOf(proof.backupFile)->modifiedSeconds;
    proof.result = kVerifyOk;
    proof.whenSeconds = localSeconds(2024, 5, 3, 23, 4);
    VerifyState(VerifyStatePathIn(install.path().string())).Record(proof);
    const std::string file = dir.folder() + "krvbackup.prom";
    const std::string& today = server.date;

    const Finished f = runProgram(KRV_EXECUTABLE, install, {"--check", "--metrics", file}, 0, {},
                                  {"KRV_FREE_RESERVE=1M"});
    EXPECT_EQ(f.status, 1) << f.out << f.err;  // 002 is overdue and has no file

    const auto [status, said] = promtool(file);
    EXPECT_EQ(status, 0) << said;
    struct stat info {};
    ASSERT_EQ(::stat(file.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0644u) << "node_exporter reads it as a user of its own";

    const std::map<std::string, std::string> written = samples(file);
    const std::string one = "{empresaid=\"1\",company=\"001\",name=\"AL DIA\"}";
    const std::string two = "{empresaid=\"2\",company=\"002\",name=\"SUR \\\\ \\\"NORTE\\\"\"}";
    const std::map<std::string, std::string> expected{
        {"krvbackup_up", "1"},
        {"krvbackup_last_backup_timestamp_seconds" + one,
         std::to_string(localSeconds(std::stoi(today.substr(0, 4)), std::stoi(today.substr(5, 2)),
                                     std::stoi(today.substr(8, 2)), 0, 5))},
        {"krvbackup_last_backup_timestamp_seconds" + two,
         std::to_string(localSeconds(2024, 4, 29, 12, 45))},
        {"krvbackup_last_rebuild_timestamp_seconds" + one,
         std::to_string(localSeconds(2024, 5, 1, 3, 0))},
        {"krvbackup_last_rebuild_timestamp_seconds" + two, "0"},
        {"krvbackup_backup_overdue" + one, "0"},
        {"krvbackup_backup_overdue" + two, "1"},
        {"krvbackup_newest_backup_size_bytes" + one, "1234"},
        {"krvbackup_newest_backup_size_bytes" + two, "0"},
        {"krvbackup_last_proof_timestamp_seconds" + one,
         std::to_string(localSeconds(2024, 5, 3, 23, 4))},
        {"krvbackup_last_proof_timestamp_seconds" + two, "0"},
        {"krvbackup_last_proof_succeeded" + one, "1"},
        {"krvbackup_last_proof_succeeded" + two, "0"},
        {"krvbackup_database_service_up{service=\"firebird3.0\"}", "1"},
        {"krvbackup_volume_free_bytes{folder=\"" + volume.folder() + "\"}",
         std::to_string(16 * kMiB - 8192)},
        {"krvbackup_volume_size_bytes{folder=\"" + volume.folder() + "\"}",
         std::to_string(16 * kMiB)},
        {"krvbackup_volume_reserve_bytes{folder=\"" + volume.folder() + "\"}",
         std::to_string(kMiB)},
    };
    EXPECT_EQ(written, expected);

    // A run writes its own values; a check afterwards keeps them. 002's database is not
    // there, so its backup fails.
    const std::int64_t before = now();
    const Finished run = runProgram(KRV_EXECUTABLE, install, {"--run-now"}, 0, {},
                                    {"KRV_FREE_RESERVE=1M", "KRV_METRICS_FILE=" + file});
    const std::int64_t after = now();
    EXPECT_EQ(run.status, 1) << run.out << run.err;
    EXPECT_EQ(promtool(file).first, 0) << promtool(file).second;
    const Finished again = runProgram(KRV_EXECUTABLE, install, {"--check", "--metrics", file}, 0,
                                      {}, {"KRV_FREE_RESERVE=1M"});
    EXPECT_EQ(promtool(file).first, 0) << promtool(file).second;
    const std::map<std::string, std::string> ran = samples(file);
    ASSERT_EQ(ran.count("krvbackup_last_run_failures"), 1u) << again.out;
    EXPECT_EQ(ran.at("krvbackup_last_run_failures"), "1");
    const std::int64_t end = std::stoll(ran.at("krvbackup_last_run_end_timestamp_seconds"));
    EXPECT_GE(end, before);
    EXPECT_LE(end, after);
    const double duration = std::stod(ran.at("krvbackup_last_run_duration_seconds"));
    EXPECT_GE(duration, 0.0);
    EXPECT_LE(duration, static_cast<double>(after - before + 1));
    // No temporary file is left beside it.
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
        EXPECT_EQ(entry.path().filename().string().find(".krvbackup.prom"), std::string::npos);
    }
}

// The file is replaced, never written through a link planted at its name.
TEST_F(MetricsTest, ALinkAtTheNameIsReplacedNotFollowed) {
    createRegister(true);
    writeSettings(backupFolder);
    dir.write("target", "keep");
    std::filesystem::create_symlink(dir.folder() + "target", dir.folder() + "krvbackup.prom");

    const Finished f = runProgram(KRV_EXECUTABLE, install,
                                  {"--check", "--metrics", dir.folder() + "krvbackup.prom"});

    EXPECT_EQ(dir.read("target"), "keep") << f.out << f.err;
    EXPECT_FALSE(std::filesystem::is_symlink(dir.folder() + "krvbackup.prom"));
    EXPECT_EQ(promtool(dir.folder() + "krvbackup.prom").first, 0);
}

// A register whose names are kept in a single-byte character set, as such accounting
// systems keep them: declared in the column, or not declared at all (NONE) and written
// in Windows-1252. Everything people read is UTF-8 with the name's own characters, and a
// database path in the same set does not change that. (The server here refuses a path
// with a byte above 0x7F: "Bad international character in tag isc_spb_dbname".)
struct NamesCase {
    const char* name;
    const char* characterSet;  // of CODIGO, NOMBRE and ARCHIVO; "" for none declared
    const char* declared;      // as the server names it
    const char* cafe;          // "CAF\xC9 \x80" as shown
    const char* cafeLabel;     // and as a label value
};

void PrintTo(const NamesCase& names, std::ostream* out) {
    *out << names.name;
}

const NamesCase kNamesCases[] = {
    // Not UTF-8, so read as Windows-1252.
    {"NoneDeclared", "", "NONE", "CAFÉ €", "CAFÉ €"},
    {"Windows1252", "WIN1252", "WIN1252", "CAFÉ €", "CAFÉ €"},
    // 0x80 is a control character in ISO-8859-1, shown as its byte.
    {"Latin1", "ISO8859_1", "ISO8859_1", "CAFÉ \\x80", "CAFÉ \\\\x80"},
};

class SingleByteNamesTest : public RegisterFixture,
                            public ::testing::WithParamInterface<NamesCase> {
protected:
    // Every run log file in the backup folder, one after the other.
    std::string runLogs() const {
        std::string text;
        for (const auto& entry : std::filesystem::directory_iterator(backupFolder)) {
            if (entry.path().filename().string().rfind("Log Backup KRV ", 0) == 0) {
                std::ifstream in(entry.path(), std::ios::binary);
                std::stringstream content;
                content << in.rdbuf();
                text += content.str();
            }
        }
        return text;
    }

    // The backup files whose names begin with the bytes.
    int backupsOf(const std::string& namePart) const {
        int count = 0;
        for (const auto& entry : std::filesystem::directory_iterator(backupFolder)) {
            count += entry.path().filename().string().rfind(namePart + "-", 0) == 0 ? 1 : 0;
        }
        return count;
    }
};

TEST_P(SingleByteNamesTest, AreShownInUtf8AndEachRowOfACompanyIsASeries) {
    const NamesCase& names = GetParam();
    createRegister(true, names.characterSet);
    ASSERT_EQ(adminRows("SELECT TRIM(COALESCE(C.RDB$CHARACTER_SET_NAME, 'NONE')) FROM "
                        "RDB$RELATION_FIELDS R JOIN RDB$FIELDS F ON F.RDB$FIELD_NAME = "
                        "R.RDB$FIELD_SOURCE LEFT JOIN RDB$CHARACTER_SETS C ON "
                        "C.RDB$CHARACTER_SET_ID = F.RDB$CHARACTER_SET_ID WHERE "
                        "R.RDB$RELATION_NAME = 'EMPRESAS' AND R.RDB$FIELD_NAME = 'NOMBRE'"),
              std::vector<std::string>{names.declared});
    // "AÑO", "PEÑA Y ASOCIADOS" for two fiscal years, in single bytes; every company due
    // (never backed up).
    const std::map<std::string, std::string> due{
        {"REALIZABACKUP", "\"S\""}, {"DIAMESBACKUP", "\"00\""}, {"HORABACKUP01", "\"12:45\""}};
    const std::string enye = "\xD1";  // Ñ in both sets
    const std::string codigo = "A" + enye + "O";
    const std::string nombre = "PE" + enye + "A Y ASOCIADOS";
    addCompany({1, codigo, nombre, "2019", createCompanyDatabase("PENA2019.GDB", 5), due});
    addCompany({2, codigo, nombre, "2020", createCompanyDatabase("PENA2020.GDB", 5), due});
    addCompany({3, "003", "CAF\xC9 \x80", "2019", createCompanyDatabase("CAFE.GDB", 5), due});
    // A former year whose database, named in single bytes, is not there: it fails.
    addCompany({4, "004", "ANTERIOR", "2018", dir.folder() + "PE" + enye + "A2018.GDB", due});
    writeSettings(backupFolder);
    const std::string file = dir.folder() + "krvbackup.prom";

    const Finished run = runProgram(KRV_EXECUTABLE, install, {"--run-now"}, 0, {},
                                    {"KRV_FREE_RESERVE=0", "KRV_METRICS_FILE=" + file});

    EXPECT_EQ(run.status, 1) << run.out << run.err;
    EXPECT_EQ(backupsOf("PENA2019"), 1);
    EXPECT_EQ(backupsOf("PENA2020"), 1);
    const std::string logs = runLogs();
    EXPECT_TRUE(IsUtf8(run.out)) << run.out;
    EXPECT_TRUE(IsUtf8(logs)) << logs;
    for (const std::string& text : {run.out, logs}) {
        EXPECT_NE(text.find(" Inicio Backup: AÑO - PEÑA Y ASOCIADOS"), std::string::npos) << text;
        EXPECT_NE(text.find(" Inicio Backup: 003 - " + std::string(names.cafe)), std::string::npos)
            << text;
    }

    const Finished check = runProgram(KRV_EXECUTABLE, install, {"--check", "--metrics", file}, 0,
                                      {}, {"KRV_FREE_RESERVE=0"});
    EXPECT_EQ(check.status, 1) << check.out << check.err;  // 004 is overdue
    EXPECT_TRUE(IsUtf8(check.out)) << check.out;
    std::istringstream lines(check.out);
    std::string line;
    std::vector<std::string> companyLines;
    while (std::getline(lines, line)) {
        if (line.find(": last backup ") != std::string::npos) {
            companyLines.push_back(line.substr(0, line.find(": last backup ")));
        }
    }
    EXPECT_EQ(companyLines,
              (std::vector<std::string>{"AÑO PEÑA Y ASOCIADOS", "AÑO PEÑA Y ASOCIADOS",
                                        "003 " + std::string(names.cafe), "004 ANTERIOR"}));

    const auto [status, said] = promtool(file);
    EXPECT_EQ(status, 0) << said;
    std::ifstream in(file, std::ios::binary);
    std::stringstream metrics;
    metrics << in.rdbuf();
    EXPECT_TRUE(IsUtf8(metrics.str())) << metrics.str();
    // One series per row: the two fiscal years of one company apart by their key, each
    // with its own backup.
    std::size_t sampleLines = 0;
    const std::map<std::string, std::string> written = samples(file, &sampleLines);
    EXPECT_EQ(written.size(), sampleLines) << "a series twice:\n" << metrics.str();
    const std::string name = "company=\"AÑO\",name=\"PEÑA Y ASOCIADOS\"}";
    for (const char* key : {"1", "2"}) {
        const std::string size =
            "krvbackup_newest_backup_size_bytes{empresaid=\"" + std::string(key) + "\"," + name;
        ASSERT_EQ(written.count(size), 1u) << metrics.str();
        EXPECT_GT(std::stoll(written.at(size)), 0) << size;
    }
    EXPECT_EQ(written.count("krvbackup_backup_overdue{empresaid=\"3\",company=\"003\",name=\"" +
                            std::string(names.cafeLabel) + "\"}"),
              1u)
        << metrics.str();
}

INSTANTIATE_TEST_SUITE_P(CharacterSets, SingleByteNamesTest, ::testing::ValuesIn(kNamesCases),
                         [](const ::testing::TestParamInfo<NamesCase>& instance) {
                             return std::string(instance.param.name);
                         });

}  // namespace
}  // namespace krv::test
