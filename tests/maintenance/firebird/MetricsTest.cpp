// The metrics file for Prometheus (node_exporter's textfile collector), written by
// `krvbackup --check --metrics FILE` and after each run of `--run-now`: Prometheus's own
// checker accepts it, and it holds the values of a known register.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <map>
#include <sstream>

#include "Register.h"
#include "Volume.h"
#include "maintenance/FreeSpace.h"
#include "support/RunProgram.h"

namespace krv::test {
namespace {

constexpr std::uint64_t kMiB = 1024 * 1024;

// Each sample line of the file, "name{labels}" to its value.
std::map<std::string, std::string> samples(const std::string& path) {
    std::map<std::string, std::string> values;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line[0] != '#') {
            const std::size_t space = line.rfind(' ');
            values[line.substr(0, space)] = line.substr(space + 1);
        }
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

class MetricsTest : public RegisterFixture {};

TEST_F(MetricsTest, TheFilePassesPromtoolAndHoldsTheRegistersValues) {
    createRegister(true);
    addCompany({1,
                "001",
                "AL DIA",
                "2019",
                "/x/A.GDB",
                {{"REALIZABACKUP", "\"S\""},
                 {"DIAMESBACKUP", "\"00\""},
                 {"HORABACKUP01", "\"12:45\""},
                 {"FECHAULTBACKUP", "CAST(\"TODAY\" AS DATE)"},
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
    const std::string file = dir.folder() + "krvbackup.prom";
    const std::string today =
        adminRows("SELECT CAST(\"TODAY\" AS DATE) FROM RDB$DATABASE").at(0).substr(0, 10);

    const Finished f = runProgram(KRV_EXECUTABLE, install, {"--check", "--metrics", file}, 0, {},
                                  {"KRV_FREE_RESERVE=1M"});
    EXPECT_EQ(f.status, 1) << f.out << f.err;  // 002 is overdue and has no file

    const auto [status, said] = promtool(file);
    EXPECT_EQ(status, 0) << said;
    struct stat info {};
    ASSERT_EQ(::stat(file.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0644u) << "node_exporter reads it as a user of its own";

    const std::map<std::string, std::string> written = samples(file);
    const std::string one = "{company=\"001\",name=\"AL DIA\"}";
    const std::string two = "{company=\"002\",name=\"SUR \\\\ \\\"NORTE\\\"\"}";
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

}  // namespace
}  // namespace krv::test
