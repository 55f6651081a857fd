// Retention of backups and former copies: which of the files the program made for one
// company are kept, and why. Pure decisions over names, stamps and sizes; nothing here
// touches the disk or the register (RetentionPass does, through RetentionFolder).
//
// Backups follow the rules of restic's `forget`: the last N, the newest of each of the
// last D days that have a backup, the newest of each of the last M months that have one;
// a file kept by any rule is kept. Above those rules, and whatever the settings say, the
// newest backup is kept, and so is every backup not older than the one the company's
// last successful rebuild restored, and so is the newest backup whose proof succeeded
// (a proof's or the rebuild's own), the last one known to restore. Former copies
// ("...Copia-...GDB"): the last K, the newest always, and any that the pending journal of an
// interrupted rebuild names.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "maintenance/retention/RetentionReasonText.h"
#include "settings/EnvironmentSettings.h"

namespace krv {

struct RetentionSettingsRead {
    RetentionSettings settings;  // all unset when `error` is not empty
    std::string error;           // "KRV_KEEP_LAST=abc: ..." for a value that is refused
};

// The four KRV_KEEP_* settings (EnvironmentSettings.h) with the refusal of the first
// that was refused: then retention is off altogether.
RetentionSettingsRead RetentionSettingsOf(const EnvironmentSettings& settings);

// The moment in a file's name, to the minute, and the "-2", "-3" suffix (1 for none) of a
// backup made when its name was taken.
struct NameStamp {
    int year = 0, month = 0, day = 0, hour = 0, minute = 0;
    int suffix = 1;

    long long minuteKey() const;                 // yyyymmddHHmm as a number
    std::pair<long long, int> orderKey() const;  // minute, then suffix
    int dayKey() const { return (year * 100 + month) * 100 + day; }
    int monthKey() const { return year * 100 + month; }
    std::string text() const;  // "2024-05-03 14:30" (and "-2" for a suffix)
};

// The readings of a file name as a backup "{name}-{yyyymmdd}-{HHmm}[-n].GBK": the name
// part and the stamp. At most one (the last number is a suffix only when a date and a
// time stand before it); none for any other name (a valid date and time, n from 2 without
// a leading zero, ".GBK" in capitals, a name part not empty). A caller that ever got two
// would keep the file.
struct BackupNameReading {
    std::string namePart;
    NameStamp stamp;
};
std::vector<BackupNameReading> ReadBackupName(const std::string& fileName);

// A former copy "{base}Copia-{yyyymmdd}-{HHmm}.GDB": the base (the database's file name
// in capitals, cut before ".GDB") and the stamp; none for any other name.
struct CopyNameReading {
    std::string base;
    NameStamp stamp;
};
std::optional<CopyNameReading> ReadCopyName(const std::string& fileName);

// A candidate file of one company.
struct RetentionFile {
    std::string name;
    NameStamp stamp;
    std::uint64_t size = 0;
};

struct RetentionVerdict {
    std::string name;
    std::uint64_t size = 0;
    bool keep = true;
    std::string reason;  // the rules that keep it, or why it goes
};

// The moment of the backup that a stamp of the register points at: the register has the
// date a backup or rebuild was stamped (at its end) and the time of its backup, so the
// backup is the newest one of that time on that date or before (a turn can pass
// midnight); when none is left, the day before that date, at that time.
NameStamp BackupOfStamp(const std::vector<RetentionFile>& files, int year, int month, int day,
                        int hour, int minute);

// What the register says about a company's backups, above the settings' rules.
struct BackupGuards {
    // Every backup from this moment on is kept: that of the backup the last successful
    // rebuild restored; none when the company was never rebuilt.
    std::optional<NameStamp> restoredFrom;
    // The backups of these minutes are kept: the last backup the backup pass stamped as
    // done, so that a newer file of a backup that failed never leaves it alone.
    std::vector<NameStamp> lastDone;
    // The names of the backups whose proof succeeded (the state file's records of the files
    // as they are now): the newest of them is kept.
    std::set<std::string> proved;
};

// The verdicts on one company's backups, newest first.
std::vector<RetentionVerdict> DecideBackups(std::vector<RetentionFile> files,
                                            const RetentionSettings& settings,
                                            const BackupGuards& guards);

// The verdicts on one database's former copies, newest first. `protectedNames` are
// never removed (the journal's copy).
std::vector<RetentionVerdict> DecideCopies(std::vector<RetentionFile> files, int keepCopies,
                                           const std::set<std::string>& protectedNames);

// All kept, with the reason given (a name shared by several companies).
std::vector<RetentionVerdict> KeepAll(std::vector<RetentionFile> files, const std::string& reason);

}  // namespace krv
