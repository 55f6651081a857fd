// Why a file is kept or removed, as the dry run and the retention pass list it.
#pragma once

namespace krv::RetentionReasonText {
inline constexpr const char* kNewest = "newest backup";
inline constexpr const char* kNewestProved = "newest proved backup";
inline constexpr const char* kLast = "one of the last ";         // + N
inline constexpr const char* kDaily = "newest of its day ";      // + yyyy-mm-dd
inline constexpr const char* kMonthly = "newest of its month ";  // + yyyy-mm
inline constexpr const char* kRestored = "not older than the backup the last rebuild restored (";
inline constexpr const char* kNoRule = "no rule keeps it";
inline constexpr const char* kNewestCopy = "newest former copy";
inline constexpr const char* kLastCopies = "one of the last former copies: ";  // + K
inline constexpr const char* kJournal = "named by the journal of an interrupted rebuild";
inline constexpr const char* kOlderCopy = "older than the last former copies to keep: ";  // + K
inline constexpr const char* kShared = "its name is that of several companies: ";         // + count
inline constexpr const char* kLastDone = "the last backup the register stamps as done (";
// + "{ARCHIVO}: {why}"
inline constexpr const char* kUnresolved = "its database's links cannot be followed: ";
inline constexpr const char* kStampUnreadable =
    "the register's stamp of its last backup or rebuild cannot be read";
}  // namespace krv::RetentionReasonText
