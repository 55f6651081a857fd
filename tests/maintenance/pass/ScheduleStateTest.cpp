// The schedule's state file without a database server: what a run keeps for the next one
// comes back as it was written; a file others could write is not believed.
#include "maintenance/pass/ScheduleState.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "support/TempDir.h"

namespace krv {
namespace {

using test::TempDir;
namespace fs = std::filesystem;

// The first read comes before any write, so with no state file yet all three ends come back unset.
TEST(ScheduleStateFile, WhatIsWrittenIsReadBackAndUnreadableRecordsAreLeftOut) {
    TempDir install;
    const ScheduleState state(ScheduleStatePathIn(install.path().string()));
    // ScheduleStatePathIn puts the state file directly in the installation folder under that fixed
    // name.
    EXPECT_EQ(fs::path(state.path()), install.path() / "krvbackup-schedule.state");
    ScheduleRecords none = state.Read();
    EXPECT_FALSE(none.backupEnd || none.rebuildEnd || none.lastRunEnd);

    ScheduleRecords records;
    records.backupEnd = Schedule::ParseMinuteText("2024-05-03 02:50");
    records.rebuildEnd = Schedule::ParseMinuteText("2024-05-03 02:55");
    records.lastRunEnd = Schedule::ParseMinuteText("2024-05-03 03:10");
    // The company text holds a real tab character, and the file is tab-separated, so it has to
    // come back as a backslash and a "t" rather than split the record.
    records.missed.push_back(
        {"7", *Schedule::ParseMinuteText("2024-05-02 03:00"), "007 - SIETE\tTAB"});
    state.Write(records);
#ifndef _WIN32
    // Windows keeps no permission bits; its access list is the folder's.
    EXPECT_EQ(
        fs::status(state.path()).permissions() & (fs::perms::group_write | fs::perms::others_all),
        fs::perms::none);
#endif

    std::string refusal;
    const ScheduleRecords read = state.Read(&refusal);
    EXPECT_EQ(refusal, "");
    EXPECT_EQ(read.backupEnd, records.backupEnd);
    EXPECT_EQ(read.rebuildEnd, records.rebuildEnd);
    EXPECT_EQ(read.lastRunEnd, records.lastRunEnd);
    ASSERT_EQ(read.missed.size(), 1u);
    EXPECT_EQ(read.missed[0].empresaId, "7");
    EXPECT_EQ(Schedule::MinuteText(read.missed[0].scheduled), "2024-05-02 03:00");
    EXPECT_EQ(read.missed[0].company, "007 - SIETE\\tTAB") << "a tab never splits a record";

    // Each bad line is dropped on its own: the comment, month 13, "soon", a missed line with too
    // few fields, and a bare "backup" with no tab. The later valid rebuild line still counts.
    install.write("krvbackup-schedule.state",
                  "# a comment\nbackup\t2024-13-03 02:50\nrebuild\tsoon\nmissed\t1\nbackup\n"
                  "rebuild\t2024-05-03 04:00\n");
    // Setting owner-only permissions keeps this read from being refused as writable by others, so
    // only the content decides what is kept.
    fs::permissions(state.path(), fs::perms::owner_read | fs::perms::owner_write);
    const ScheduleRecords odd = state.Read();
    EXPECT_FALSE(odd.backupEnd.has_value());
    EXPECT_EQ(odd.rebuildEnd, Schedule::ParseMinuteText("2024-05-03 04:00"));
    EXPECT_TRUE(odd.missed.empty());
}

// One added group-write bit makes Read drop the whole content and explain itself through the
// out-parameter.
TEST(ScheduleStateFile, OneOthersCouldHaveWrittenIsNotBelieved) {
    TempDir install;
    const ScheduleState state(ScheduleStatePathIn(install.path().string()));
    ScheduleRecords records;
    records.backupEnd = Schedule::ParseMinuteText("2024-05-03 02:50");
    state.Write(records);
    fs::permissions(state.path(), fs::perms::group_write, fs::perm_options::add);
    std::string refusal;
    EXPECT_FALSE(state.Read(&refusal).backupEnd.has_value());
    EXPECT_NE(refusal, "");
}

}  // namespace
}  // namespace krv
