// krvbackup --check against a register on the real server: the report and the status
// that monitoring systems read.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>

#include "Register.h"
#include "Volume.h"
#include "maintenance/space/FreeSpace.h"
#include "maintenance/verify/VerifyState.h"
#include "platform/InstallationLock.h"
#include "platform/VolumeSpace.h"
#include "support/RunProgram.h"

namespace krv::test {
namespace {

// Builds the schedule column values for a company that is backed up daily. Each value is an SQL
// literal, except lastDay, which goes in unquoted so the server evaluates it. For example,
// CAST("TODAY" AS DATE) - 3 sets the last backup three days back by the server's clock.
std::map<std::string, std::string> dailyBackedUp(const std::string& lastDay) {
    return {{"REALIZABACKUP", "\"S\""},
            {"DIAMESBACKUP", "\"00\""},
            {"HORABACKUP01", "\"12:45\""},
            {"FECHAULTBACKUP", lastDay},
            {"HORAULTBACKUP", "\"12:45\""}};
}

// Adds nothing to RegisterFixture; the check tests only run under a name of their own.
class CheckTest : public RegisterFixture {};

// The first line without its performance data.
std::string firstLine(const std::string& out) {
    // If there is no newline, or no " | " separator, find gives npos and substr keeps everything.
    // So "KRVBACKUP OK - x | overdue=0" gives "KRVBACKUP OK - x", and a line without performance
    // data comes back whole.
    const std::string line = out.substr(0, out.find('\n'));
    return line.substr(0, line.find(" | "));
}

// Four companies: one current, one three days late, one scheduled but with no last-backup columns,
// and 004 with REALIZABACKUP "N". The report counts 3 companies with backups, so 004 is left out
// of the count and out of the per-company lines.
TEST_F(CheckTest, OverdueCurrentAndNeverBackedUpCompanies) {
    createRegister(true);
    addCompany({1, "001", "AL DIA", "2019", "/x/A.GDB", dailyBackedUp("CAST(\"TODAY\" AS DATE)")});
    addCompany(
        {2, "002", "ATRASADA", "2019", "/x/B.GDB", dailyBackedUp("CAST(\"TODAY\" AS DATE) - 3")});
    addCompany({3,
                "003",
                "NUEVA",
                "2019",
                "/x/C.GDB",
                {{"REALIZABACKUP", "\"S\""}, {"HORABACKUP01", "\"12:45\""}}});
    addCompany({4, "004", "SIN BACKUP", "2019", "/x/D.GDB", {{"REALIZABACKUP", "\"N\""}}});
    writeSettings(backupFolder);
    // The expected dates come from the server's clock, not the test machine's. The first ten
    // characters keep only the date part of the returned value.
    const std::string today =
        adminRows("SELECT CAST(\"TODAY\" AS DATE) FROM RDB$DATABASE").at(0).substr(0, 10);
    const std::string before =
        adminRows("SELECT CAST(\"TODAY\" AS DATE) - 3 FROM RDB$DATABASE").at(0).substr(0, 10);
    // A snapshot of the whole register, compared after the run to show that --check writes
    // nothing.
    const std::vector<std::string> rowsBefore = adminRows("SELECT * FROM EMPRESAS");

    // Exit status 1 is the warning level of the monitoring convention: 0 OK, 1 WARNING, 2
    // CRITICAL.
    const Finished f = runProgram(KRV_EXECUTABLE, install, {"--check"});
    EXPECT_EQ(f.status, 1) << f.out << f.err;
    // No backup folder: the companies with a backup have no file in it (003 has none yet).
    EXPECT_EQ(firstLine(f.out),
              "KRVBACKUP WARNING - 2 of 3 companies with backups overdue: 002 ATRASADA, 003 "
              "NUEVA; no backup file of 001 AL DIA, 002 ATRASADA");
    // Takes the text between the end of the first line and "database service": the per-company
    // lines. 004 has no line because it has no backup.
    EXPECT_EQ(
        f.out.substr(f.out.find('\n') + 1, f.out.find("database service") - f.out.find('\n') - 1),
        "001 AL DIA: last backup " + today +
            " 12:45, last rebuild never, ok\n"
            "002 ATRASADA: last backup " +
            before +
            " 12:45, last rebuild never, OVERDUE\n"
            "003 NUEVA: last backup never, last rebuild never, OVERDUE\n");
    EXPECT_EQ(adminRows("SELECT * FROM EMPRESAS"), rowsBefore) << "the check changes nothing";
    EXPECT_FALSE(std::filesystem::exists(backupFolder)) << "nor makes folders";
}

TEST_F(CheckTest, NothingOverdueIsOk) {
    createRegister(true);
    addCompany({1, "001", "AL DIA", "2019", "/x/A.GDB", dailyBackedUp("CAST(\"TODAY\" AS DATE)")});
    writeSettings(backupFolder);
    std::filesystem::create_directories(backupFolder);
    // The file name is the database's stem A, an eight-digit date and a four-digit time. The date
    // in the name does not have to be today's for the file to count as 001's backup.
    dir.write("Backups/A-20240503-1245.GBK", "backup");
    // With a reserve of zero, the free space left on the volume that holds the backup folder
    // cannot raise the status.
    const Finished f =
        runProgram(KRV_EXECUTABLE, install, {"--check"}, 0, {}, {"KRV_FREE_RESERVE=0"});
    EXPECT_EQ(f.status, 0) << f.out << f.err;
    EXPECT_EQ(firstLine(f.out), "KRVBACKUP OK - 1 companies with backups, none overdue");
}

// A server that does not answer (nothing listens on the port the settings name): the
// client library's lines make one status line, joined by "; ", never an escaped CR LF.
TEST_F(CheckTest, AServerThatDoesNotAnswerIsOneStatusLine) {
    // The settings file uses CR LF line ends and names port 1 on the loopback address, where the
    // connection is refused.
    install.write("ADMINBD.inf", "SERVIDOR=127.0.0.1/1\r\nRUTABD=" + adminPath +
                                     "\r\nRUTABACKUP=" + backupFolder + "\r\n");
    const Finished f = runProgram(KRV_EXECUTABLE, install, {"--check"});
    EXPECT_EQ(f.status, 2) << f.out << f.err;
    const std::string status = f.out.substr(0, f.out.find('\n'));
    // rfind with position 0 only matches at the start, so this checks that the line starts with
    // the prefix.
    EXPECT_EQ(status.rfind("KRVBACKUP CRITICAL - cannot read the company register: Unable to "
                           "complete network request to host ",
                           0),
              0u)
        << f.out;
    // The client library's several lines must show up joined by "; ". A backslash would mean a CR
    // LF had been escaped into the line instead.
    EXPECT_NE(status.find("; "), std::string::npos) << status;
    EXPECT_EQ(status.find('\\'), std::string::npos) << status;
    EXPECT_EQ(f.err, "");
}

TEST_F(CheckTest, ARegisterThatCannotBeReadIsCritical) {
    // The settings name an admin database that was never created, so reading the register fails
    // before any company is looked at.
    writeSettings(backupFolder);  // no admin database
    const Finished f = runProgram(KRV_EXECUTABLE, install, {"--check"});
    EXPECT_EQ(f.status, 2) << f.out << f.err;
    EXPECT_EQ(f.out.rfind("KRVBACKUP CRITICAL - cannot read the company register: ", 0), 0u)
        << f.out;
    createRegister(false);  // a register without the schedule columns
    const Finished g = runProgram(KRV_EXECUTABLE, install, {"--check"});
    EXPECT_EQ(g.status, 2) << g.out;
    EXPECT_EQ(firstLine(g.out),
              "KRVBACKUP CRITICAL - the company register has no backup schedule yet: no backup "
              "pass has prepared it (the first run of krvbackup adds the schedule columns to "
              "EMPRESAS)");
}

// A journal that no running instance works on is a rebuild cut short and not put right;
// one that the lock holder is working on is a rebuild in progress.
TEST_F(CheckTest, AnInterruptedRebuildNotPutRightIsCritical) {
    // The backup file is in place, so the journal is the only problem left that can make the
    // status critical.
    createRegister(true);
    addCompany({1, "001", "AL DIA", "2019", "/x/A.GDB", dailyBackedUp("CAST(\"TODAY\" AS DATE)")});
    writeSettings(backupFolder);
    std::filesystem::create_directories(backupFolder);
    dir.write("Backups/A-20240503-1245.GBK", "backup");
    // The journal file sits in the installation folder under the name that --check reads it from.
    // Its first entry is the company database path that appears in the message.
    CycleJournal(install.folder() + "krvbackup-ciclo.journal").Begin({"/x/A.GDB", "", "", "", ""});

    const Finished f =
        runProgram(KRV_EXECUTABLE, install, {"--check"}, 0, {}, {"KRV_FREE_RESERVE=0"});
    EXPECT_EQ(f.status, 2) << f.out << f.err;
    EXPECT_EQ(firstLine(f.out),
              "KRVBACKUP CRITICAL - rebuilds of 001 - AL DIA are refused, an interrupted "
              "rebuild is not put right: /x/A.GDB "
              "(journal " +
                  install.folder() + "krvbackup-ciclo.journal)");

    // The test holds the installation lock while --check runs, so the program sees a lock holder.
    // The same journal then counts as a rebuild in progress and the status is 0. The lock must
    // stay held, which is why running lives until the end of the test.
    std::string error;
    const std::optional<InstallationLock> running =
        InstallationLock::TryAcquire(install.folder() + "krvbackup.lock", error);
    ASSERT_TRUE(running) << error;
    const Finished g =
        runProgram(KRV_EXECUTABLE, install, {"--check"}, 0, {}, {"KRV_FREE_RESERVE=0"});
    EXPECT_EQ(g.status, 0) << g.out << g.err;
}

// One field of the performance data: 'label'=value[UOM];[warn];[crit];[min];[max].
struct PerfValue {
    std::string value;
    std::string unit;
    std::vector<std::string> thresholds;  // warn, crit, min, max as written
};

// The performance data of the first line, by label, as a Nagios host would read it:
// labels with spaces in single quotes (a quote in a label doubled), then "=", the value
// with its unit, and up to four fields after ";". Fails the test on anything else.
std::map<std::string, PerfValue> perfdata(const std::string& out) {
    // Parses only the first line. A missing " | " or a missing '=' records a failure and returns
    // what has been read so far.
    std::map<std::string, PerfValue> values;
    const std::string line = out.substr(0, out.find('\n'));
    const std::size_t bar = line.find(" | ");
    if (bar == std::string::npos) {
        ADD_FAILURE() << "no performance data: " << line;
        return values;
    }
    const std::string data = line.substr(bar + 3);
    std::size_t i = 0;
    while (i < data.size()) {
        std::string label;
        // In a quoted label, two quotes in a row give one quote and a single quote closes the
        // label. A closing quote not followed by '=' fails just below.
        if (data[i] == '\'') {
            for (++i; i < data.size(); ++i) {
                if (data[i] == '\'' && i + 1 < data.size() && data[i + 1] == '\'') {
                    label += '\'';
                    ++i;
                } else if (data[i] == '\'') {
                    ++i;
                    break;
                } else {
                    label += data[i];
                }
            }
        } else {
            // An unquoted label runs up to the first '=', so it cannot hold '=' itself.
            while (i < data.size() && data[i] != '=') {
                label += data[i++];
            }
        }
        if (i >= data.size() || data[i] != '=') {
            ADD_FAILURE() << "no '=' after " << label << " in " << data;
            return values;
        }
        // A field ends at the next space or at the end of the data, so values may not contain
        // spaces. Only quoted labels may.
        const std::size_t end = std::min(data.find(' ', i), data.size());
        const std::string field = data.substr(i + 1, end - i - 1);
        // After the last field, i goes one past data.size(), which ends the loop.
        i = end + 1;
        PerfValue v;
        std::size_t semicolon = field.find(';');
        const std::string value = field.substr(0, semicolon);
        // The unit starts at the first character that is not a digit, '-' or '.'. For example,
        // "1048576B" gives the value "1048576" and the unit "B".
        const std::size_t unitAt = value.find_first_not_of("-0123456789.");
        v.value = value.substr(0, unitAt);
        v.unit = unitAt == std::string::npos ? "" : value.substr(unitAt);
        EXPECT_FALSE(v.value.empty()) << field;
        EXPECT_TRUE(v.unit.empty() || v.unit == "s" || v.unit == "B" || v.unit == "%") << field;
        // Splits what follows the value at each ';'. For example, "2;0;;0;3" gives the value "2"
        // and the thresholds "0", "", "0", "3"; an empty warn stays as an empty string.
        while (semicolon != std::string::npos) {
            const std::size_t next = field.find(';', semicolon + 1);
            v.thresholds.push_back(field.substr(semicolon + 1, next - semicolon - 1));
            semicolon = next;
        }
        EXPECT_LE(v.thresholds.size(), 4u) << field;
        // emplace does not overwrite, so a label that appears twice fails the test.
        EXPECT_TRUE(values.emplace(label, v).second) << "label twice: " << label;
    }
    return values;
}

// Gives the free bytes of the volume holding folder at the moment of the call; the error text is
// not looked at.
std::uint64_t freeOn(const std::string& folder) {
    std::string error;
    return VolumeOf(folder, error).value().freeBytes;
}

// A database service whose init script says it is stopped, and starts or stops nothing.
class StoppedService {
public:
    // The process id in the name keeps test processes that run at the same time apart. Writing the
    // script needs write access to /etc/init.d.
    StoppedService() : name_("krvtest-down-" + std::to_string(::getpid())) {
        std::ofstream out("/etc/init.d/" + name_);
        // "status" exits 3, the init-script code for a service that is not running; every other
        // action exits 1.
        out << "#!/bin/sh\n# A stand-in for krvbackup's tests: remove it.\n"
               "case \"$1\" in status) exit 3 ;; esac\nexit 1\n";
        out.close();
        // owner_all makes the script executable by its owner only.
        std::filesystem::permissions("/etc/init.d/" + name_, std::filesystem::perms::owner_all);
    }
    // The script is removed when the object goes away. Copying is deleted so that only one object
    // removes it.
    ~StoppedService() { std::filesystem::remove("/etc/init.d/" + name_); }
    StoppedService(const StoppedService&) = delete;
    StoppedService& operator=(const StoppedService&) = delete;
    const std::string& name() const { return name_; }

private:
    std::string name_;
};

// Each state the check looks at, alone or with others: the status and the first line
// (the worst problems only). The backup folder is a 16 MiB volume of its own.
TEST_F(CheckTest, EachStateGivesItsStatusAndFirstLine) {
    // One mebibyte; the volume sizes, file sizes and reserves of the cases are multiples of it.
    constexpr std::uint64_t kMiB = 1024 * 1024;
    createRegister(true);
    addCompany({1, "001", "AL DIA", "2019", "/x/A.GDB", dailyBackedUp("CAST(\"TODAY\" AS DATE)")});
    // A single script serves every case; its name goes into the expected lines and into
    // KRV_SERVICE.
    StoppedService stopped;

    struct Case {
        const char* name;
        std::vector<std::pair<std::string, std::uint64_t>> files;  // in the backup folder
        std::string reserve;
        bool serviceStopped;
        int status;
        std::string firstLine;  // "{folder}" and "{free}" stand for the volume's
    };
    // Sizes on the 16 MiB volume: with a 5 MiB file, a bit under 11 MiB is free. "6M" is met but
    // twice it (12 MiB) is not, so the status is WARNING. "70%" is 11.2 MiB, more than is free, so
    // it is CRITICAL. In "the worst wins", the missing A- file is only a warning and stays out of
    // a first line that shows the two critical problems.
    const std::vector<Case> cases{
        {"all well",
         {{"A-20240501-1245.GBK", 100}, {"A-20240503-1245.GBK", 200}},
         "1M",
         false,
         0,
         "KRVBACKUP OK - 1 companies with backups, none overdue"},
        {"newest backup empty",
         {{"A-20240503-1245.GBK", 100}, {"A-20240503-1245-2.GBK", 0}},
         "1M",
         false,
         1,
         "KRVBACKUP WARNING - newest backup file empty: 001 AL DIA "
         "({folder}A-20240503-1245-2.GBK)"},
        {"no backup file",
         {{"B-20240503-1245.GBK", 100}, {"A-2024050-1245.GBK", 100}},
         "1M",
         false,
         1,
         "KRVBACKUP WARNING - no backup file of 001 AL DIA"},
        {"less than twice the reserve free",
         {{"A-20240503-1245.GBK", 5 * kMiB}},
         "6M",
         false,
         1,
         "KRVBACKUP WARNING - free space below twice the reserve: {free} free on {folder} "
         "(reserve 6.0 MiB)"},
        {"less than the reserve free",
         {{"A-20240503-1245.GBK", 5 * kMiB}},
         "70%",
         false,
         2,
         "KRVBACKUP CRITICAL - free space below the reserve: {free} free on {folder} (reserve "
         "11.2 MiB)"},
        {"a reserve that cannot be read",
         {{"A-20240503-1245.GBK", 100}},
         "-1",
         false,
         2,
         "KRVBACKUP CRITICAL - KRV_FREE_RESERVE=-1 is not valid: a share of the volume (\"10%\") "
         "or a size (\"5G\", \"500M\", \"64K\", a number of bytes)"},
        {"service stopped",
         {{"A-20240503-1245.GBK", 100}},
         "1M",
         true,
         2,
         "KRVBACKUP CRITICAL - database service " + stopped.name() +
             " not running (SERVICE_STOPPED)"},
        {"the worst wins",
         {{"B-20240503-1245.GBK", 5 * kMiB}},
         "70%",
         true,
         2,
         "KRVBACKUP CRITICAL - database service " + stopped.name() +
             " not running (SERVICE_STOPPED); free space below the reserve: {free} free on "
             "{folder} (reserve 11.2 MiB)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a fresh volume, so files and free space from one case do not carry into
        // the next.
        TmpfsVolume volume(16 * kMiB);
        writeSettings(volume.folder());
        for (const auto& [name, size] : c.files) {
            // Each file is made exactly size bytes of 'x'; a size of 0 makes the empty newest
            // backup of its case.
            std::ofstream(volume.folder() + name) << std::string(size, 'x');
        }
        std::vector<std::string> env{"KRV_FREE_RESERVE=" + c.reserve};
        if (c.serviceStopped) {
            env.push_back("KRV_SERVICE=" + stopped.name());
        }
        const Finished f = runProgram(KRV_EXECUTABLE, install, {"--check"}, 0, {}, env);
        std::string expected = c.firstLine;
        // Every occurrence of each mark is replaced. The free space is read after the run, from
        // the same volume the program measured.
        for (const auto& [mark, text] :
             {std::pair<std::string, std::string>{"{folder}", volume.folder()},
              {"{free}", FormatBytes(freeOn(volume.folder()))}}) {
            for (std::size_t at; (at = expected.find(mark)) != std::string::npos;) {
                expected.replace(at, mark.size(), text);
            }
        }
        EXPECT_EQ(f.status, c.status) << f.out << f.err;
        EXPECT_EQ(firstLine(f.out), expected) << f.out;
        // The per-company report line must be there whatever the status.
        EXPECT_NE(f.out.find("\n001 AL DIA: last backup "), std::string::npos) << f.out;
    }
}

// The backup folder name holds both a quote and '=', to test how labels are written. 003 has a
// backup scheduled but no last-backup columns.
TEST_F(CheckTest, PerformanceDataParses) {
    constexpr std::uint64_t kMiB = 1024 * 1024;
    createRegister(true);
    addCompany({1, "001", "AL DIA", "2019", "/x/A.GDB", dailyBackedUp("CAST(\"TODAY\" AS DATE)")});
    addCompany(
        {2, "002", "ATRASADA", "2019", "/x/B.GDB", dailyBackedUp("CAST(\"TODAY\" AS DATE) - 3")});
    addCompany({3, "003", "NUEVA", "2019", "/x/C.GDB", {{"REALIZABACKUP", "\"S\""}}});
    TmpfsVolume volume(16 * kMiB);
    writeSettings(volume.folder() + "it's=here/");
    std::filesystem::create_directories(volume.folder() + "it's=here/");

    const Finished f =
        runProgram(KRV_EXECUTABLE, install, {"--check"}, 0, {}, {"KRV_FREE_RESERVE=2M"});
    const std::map<std::string, PerfValue> perf = perfdata(f.out);

    // Exactly three labels: overdue, free space of the backup folder, and oldest backup age.
    ASSERT_EQ(perf.size(), 3u) << f.out;
    const PerfValue& overdue = perf.at("overdue");
    EXPECT_EQ(overdue.value, "2");
    // Two companies are overdue. The thresholds are warn 0, crit empty, min 0 and max 3, the
    // number of companies with backups.
    EXPECT_EQ(overdue.thresholds, (std::vector<std::string>{"0", "", "0", "3"}));
    // "=" cannot stand in a label; a quote is doubled and read back as one.
    const PerfValue& free = perf.at("free " + volume.folder() + "it's_here/");
    EXPECT_EQ(free.value, std::to_string(freeOn(volume.folder())));
    EXPECT_EQ(free.unit, "B");
    // With the 2M reserve: warn below 4 MiB (twice the reserve), critical below 2 MiB, minimum 0,
    // maximum the 16 MiB volume. A trailing ':' is the monitoring range form for "alert below this
    // value".
    EXPECT_EQ(free.thresholds, (std::vector<std::string>{std::to_string(4 * kMiB) + ":",
                                                         std::to_string(2 * kMiB) + ":", "0",
                                                         std::to_string(16 * kMiB)}));
    // 002's backup is three days old at 12:45, by the server's clock.
    const PerfValue& age = perf.at("oldest backup age");
    EXPECT_EQ(age.unit, "s");
    // The bounds allow for the time of day at which the test runs.
    EXPECT_GT(std::stoll(age.value), 2 * 86400);
    EXPECT_LT(std::stoll(age.value), 4 * 86400);
}

// Proofs that stopped while backups go on (a machine off every night, a window never
// reached): with daily backups the newest backup is never 48 hours old, so the proofs'
// own last success is what warns, once a backup has waited 48 hours since it.
TEST_F(CheckTest, ProofsThatStoppedWhileBackupsGoOnWarnAfter48Hours) {
    createRegister(true);
    addCompany({1, "001", "AL DIA", "2019", dir.folder() + "A.GDB",
                dailyBackedUp("CAST(\"TODAY\" AS DATE)")});
    const std::string folder = dir.folder() + "Backups/";
    writeSettings(folder);
    const std::string statePath = VerifyStatePathIn(install.path().string());
    // now is on the file clock because it sets modification times; nowSeconds is on the system
    // clock because it goes into the proof record's when.
    const auto now = std::filesystem::file_time_type::clock::now();
    const std::int64_t nowSeconds = std::chrono::duration_cast<std::chrono::seconds>(
                                        std::chrono::system_clock::now().time_since_epoch())
                                        .count();

    struct Case {
        const char* name;
        // The first entry is the oldest file in every case, and it is the file a good proof is
        // recorded for.
        std::vector<int> backupHoursAgo;       // A-2024050{i}-1245.GBK, a file each
        std::optional<int> goodProofHoursAgo;  // of the oldest backup
        const char* budget;
        const char* lastGood;  // what the warning says; nullptr: no warning
    };
    // Only cases with a backup made within 48 hours, which has also waited 48 hours since the last
    // good proof or since the oldest backup, expect the warning. A proof 20 hours ago, a newest
    // backup 72 hours old, backups only 5 hours old, or a budget of "0" give none. The refused
    // budget "x" still warns.
    const std::vector<Case> cases{
        {"proofs stopped three days ago", {74, 50, 1}, 72, "20", "last good proof: 20"},
        {"never a proof in three days", {72, 1}, std::nullopt, "20", "last good proof: never)"},
        {"a refused budget, which the runs report",
         {72, 1},
         std::nullopt,
         "x",
         "last good proof: never)"},
        {"proofs off", {72, 1}, std::nullopt, "0", nullptr},
        {"a new installation, its first backups today", {5, 1}, std::nullopt, "20", nullptr},
        {"proved yesterday", {74, 30, 1}, 20, "20", nullptr},
        {"no backup made in 48 hours", {100, 72}, std::nullopt, "20", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The folder and the proof state are cleared for each case, so files and records from
        // earlier cases do not count.
        std::filesystem::remove_all(folder);
        std::filesystem::remove(statePath);
        std::filesystem::create_directories(folder);
        std::vector<std::string> files;
        for (std::size_t i = 0; i < c.backupHoursAgo.size(); ++i) {
            files.push_back(folder + "A-2024050" + std::to_string(i + 1) + "-1245.GBK");
            std::ofstream(files.back()) << "backup " << i;
            std::filesystem::last_write_time(files.back(),
                                             now - std::chrono::hours(c.backupHoursAgo[i]));
        }
        if (c.goodProofHoursAgo) {
            // The stamp is read after the modification time is set, so the record's size and time
            // match the file as the program will find it.
            const std::optional<FileStamp> stamp = FileStampOf(files.front());
            ASSERT_TRUE(stamp.has_value());
            VerifyRecord proved;
            proved.backupFile = files.front();
            proved.bytes = stamp->bytes;
            proved.fileSeconds = stamp->modifiedSeconds;
            proved.result = kVerifyOk;
            proved.whenSeconds = nowSeconds - *c.goodProofHoursAgo * 3600;
            VerifyState(statePath).Record(proved);
        }
        const Finished f = runProgram(KRV_EXECUTABLE, install, {"--check"}, 0, {},
                                      {std::string("KRV_VERIFY_BUDGET=") + c.budget});
        const std::string warning =
            "no backup proof succeeded for 48 hours while backups were made (";
        // The warning is looked for only in the first line.
        const std::size_t at = firstLine(f.out).find(warning);
        if (c.lastGood == nullptr) {
            EXPECT_EQ(at, std::string::npos) << f.out;
            continue;
        }
        // When the warning shows, the status is at least WARNING, and the first line never says
        // CRITICAL.
        EXPECT_GE(f.status, 1) << f.out << f.err;
        EXPECT_NE(firstLine(f.out).find(warning + c.lastGood), std::string::npos) << f.out;
        EXPECT_EQ(firstLine(f.out).find("CRITICAL"), std::string::npos) << f.out;
    }
}

}  // namespace
}  // namespace krv::test
