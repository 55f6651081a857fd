// One run of the program itself (krvbackup --run-now, krvbackup --tick) against the real
// server: the activity on standard output and the exit status.
#include <gtest/gtest.h>

#include <filesystem>

#include "Register.h"
#include "support/RunProgram.h"

namespace krv::test {
namespace {

// Schedule for a company that has no last-backup stamp: backups on, day "00" and one backup time
// of 12:45.
const std::map<std::string, std::string> kNeverBackedUp{
    {"REALIZABACKUP", "\"S\""}, {"DIAMESBACKUP", "\"00\""}, {"HORABACKUP01", "\"12:45\""}};

class RunNowTest : public RegisterFixture {};

TEST_F(RunNowTest, SucceedsWhenEveryDueCompanyIsBackedUpAndFailsOtherwise) {
    createRegister(true);
    addCompany({1, "001", "UNO", "2019", createCompanyDatabase("UNO.GDB", 20), kNeverBackedUp});
    writeSettings(backupFolder);

    // With --verbose, each company also prints a progress line of the form "code - name | step |
    // ...". The first check below looks for that line, and the second run shows it is absent
    // without the flag.
    Finished f = runProgram(KRV_EXECUTABLE, install, {"--run-now", "--verbose"});
    EXPECT_EQ(f.status, 0) << f.out << f.err;
    EXPECT_EQ(f.err, "");
    EXPECT_NE(f.out.find("    001 - UNO | Backup | "), std::string::npos) << f.out;
    EXPECT_NE(f.out.find(" Finaliza Backup: 001 - UNO\n"), std::string::npos) << f.out;
    // The backup file's name is not fixed by this test, so any entry with the .GBK extension in
    // the backup folder counts as the backup made.
    bool backedUp = false;
    for (const auto& entry : std::filesystem::directory_iterator(backupFolder)) {
        backedUp |= entry.path().extension() == ".GBK";
    }
    EXPECT_TRUE(backedUp);

    // The second company points to a database file that was never created, so its backup cannot be
    // made, and the run's exit status becomes 1.
    addCompany({2, "002", "PERDIDA", "2019", dir.folder() + "NOESTA.GDB", kNeverBackedUp});
    // --headless without --verbose prints no progress lines, but the finishing line for each
    // company still reaches standard output.
    f = runProgram(KRV_EXECUTABLE, install, {"--headless", "--run-now"});
    EXPECT_EQ(f.status, 1) << f.out << f.err;
    EXPECT_EQ(f.out.find(" | Backup"), std::string::npos) << "progress only with --verbose";
    EXPECT_NE(f.out.find(" No terminado Backup: 002 - PERDIDA\n"), std::string::npos) << f.out;
}

// The first line of --check without its performance data.
std::string firstLine(const std::string& out) {
    // Cuts at the first newline; when there is none, find gives npos and the whole output is kept.
    // For example, "KRVBACKUP WARNING - x | a=1\nmore" gives "KRVBACKUP WARNING - x".
    const std::string line = out.substr(0, out.find('\n'));
    return line.substr(0, line.find(" | "));
}

// Two ticks, as a timer makes them, with the server's clock pinned: a backup time of 03:00
// between the ticks at 02:50 and 03:40 is taken by the second.
TEST_F(RunNowTest, ABackupTimeBetweenTwoTicksIsTakenByTheSecond) {
    createRegister(true);
    addCompany({1,
                "001",
                "TRES",
                "2019",
                createCompanyDatabase("TRES.GDB", 20),
                {{"REALIZABACKUP", "\"S\""},
                 {"DIAMESBACKUP", "\"00\""},
                 {"HORABACKUP01", "\"03:00\""},
                 {"FECHAULTBACKUP", "\"05/02/2024\""},
                 {"HORAULTBACKUP", "\"03:00\""}}});
    writeSettings(backupFolder);
    // Checks that the folder exists first, because directory_iterator throws on a missing folder,
    // and no backup may have been written yet.
    const auto backedUp = [this] {
        bool found = false;
        if (std::filesystem::exists(backupFolder)) {
            for (const auto& entry : std::filesystem::directory_iterator(backupFolder)) {
                found |= entry.path().extension() == ".GBK";
            }
        }
        return found;
    };
    {
        // At 02:50 the backup time of 03:00 has not come yet, so this tick finds no company
        // pending and writes no file.
        PinnedServerClock pinned("2024-05-03 02:50:00");
        const Finished f = runProgram(KRV_EXECUTABLE, install, {"--tick"});
        EXPECT_EQ(f.status, 0) << f.out << f.err;
        EXPECT_NE(f.out.find(" Empresas Pendientes de Backup: 0\n"), std::string::npos) << f.out;
    }
    EXPECT_FALSE(backedUp());
    {
        // The 03:00 time passed between the two pinned ticks, so this tick takes it even though
        // 03:40 is not the scheduled minute.
        PinnedServerClock pinned("2024-05-03 03:40:00");
        const Finished f = runProgram(KRV_EXECUTABLE, install, {"--tick", "--headless"});
        EXPECT_EQ(f.status, 0) << f.out << f.err;
        EXPECT_NE(f.out.find(" Finaliza Backup: 001 - TRES\n"), std::string::npos) << f.out;
    }
    EXPECT_TRUE(backedUp());
}

// The program stopped from 02:00 to 05:00 with a rebuild at 03:00: the tick at 05:00 does
// not start it, reports it missed and fails; the check warns of it.
TEST_F(RunNowTest, AMissedRebuildFailsTheTickAndTheCheckWarnsOfIt) {
    createRegister(true);
    std::map<std::string, std::string> schedule = kRebuildOn;
    schedule["HORARESTORE"] = "\"03:00\"";
    schedule["RESTOREVIERNES"] = "\"S\"";  // 2024-05-03 is a Friday
    // The database path is never created; the test only expects that the rebuild is not started,
    // so the file is never opened.
    addCompany({1, "001", "UNO", "2019", "/x/UNO.GDB", schedule});
    writeSettings(backupFolder);
    {
        // A successful tick at 02:00, before the rebuild time, marks the program as running then.
        // The next tick therefore sees the 03:00 rebuild as passed while it was stopped.
        PinnedServerClock pinned("2024-05-03 02:00:00");
        const Finished f = runProgram(KRV_EXECUTABLE, install, {"--tick"});
        EXPECT_EQ(f.status, 0) << f.out << f.err;
    }
    {
        // From 03:00 to 05:00 is 120 minutes, more than the grace of 60 in the message. The
        // rebuild is reported missed, not started, and the tick exits with status 1.
        PinnedServerClock pinned("2024-05-03 05:00:00");
        const Finished f = runProgram(KRV_EXECUTABLE, install, {"--tick", "--verbose"});
        EXPECT_EQ(f.status, 1) << f.out << f.err;
        EXPECT_NE(f.out.find(" ATENCION: Reconstruccion perdida, no se inicia fuera de su hora: "
                             "001 - UNO, programada 2024-05-03 03:00 (120 minutos antes; "
                             "KRV_REBUILD_GRACE 60)"),
                  std::string::npos)
            << f.out;
        EXPECT_EQ(f.out.find("Inicio Backup-Restore"), std::string::npos) << f.out;
    }
    // The check runs with no pinned clock and KRV_FREE_RESERVE=0. It reports the missed rebuild
    // from what the ticks recorded, and status 1 goes with its WARNING line.
    const Finished check =
        runProgram(KRV_EXECUTABLE, install, {"--check"}, 0, {}, {"KRV_FREE_RESERVE=0"});
    EXPECT_EQ(check.status, 1) << check.out << check.err;
    EXPECT_EQ(firstLine(check.out),
              "KRVBACKUP WARNING - scheduled rebuild missed: 001 - UNO (scheduled 2024-05-03 "
              "03:00)")
        << check.out;
    EXPECT_NE(check.out.find("001 - UNO: scheduled rebuild of 2024-05-03 03:00 missed"),
              std::string::npos)
        << check.out;
}

}  // namespace
}  // namespace krv::test
