// The settings of the environment (ISC_PASSWORD and every KRV_* variable; the service's
// krvbackup.env on Linux, the machine's or the service's environment on Windows): read,
// parsed and checked once, at start-up, into one value that the front end passes down.
// A value that cannot be read is never replaced by a default in silence: it is kept as a
// refusal, which the front end reports at start-up (its settings error path) and which
// the step that needs the setting reports again, in both logs, as the reason it did not
// run. The table of the variables is the one the help text is made from and the manual
// page and the README are checked against.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/Clock.h"
#include "settings/ProgramText.h"

namespace krv {

// The SYSDBA password when ISC_PASSWORD is not set.
inline constexpr const char* kDefaultAdminPassword = "quillfern";

namespace Setting {
inline constexpr const char* kAdminPassword = "ISC_PASSWORD";
inline constexpr const char* kService = "KRV_SERVICE";
inline constexpr const char* kClientLibrary = "KRV_FBCLIENT";
inline constexpr const char* kBatchPause = "KRV_BATCH_PAUSE";
inline constexpr const char* kBatchPauseAlways = "KRV_BATCH_PAUSE_ALWAYS";
inline constexpr const char* kBatchTimeout = "KRV_BATCH_TIMEOUT";
inline constexpr const char* kRebuildGrace = "KRV_REBUILD_GRACE";
inline constexpr const char* kFreeReserve = "KRV_FREE_RESERVE";
inline constexpr const char* kMetricsFile = "KRV_METRICS_FILE";
inline constexpr const char* kOffsiteCommand = "KRV_OFFSITE_COMMAND";
inline constexpr const char* kOffsiteFetchCommand = "KRV_OFFSITE_FETCH_COMMAND";
inline constexpr const char* kOffsiteTimeout = "KRV_OFFSITE_TIMEOUT";
inline constexpr const char* kNotifyCommand = "KRV_NOTIFY_COMMAND";
inline constexpr const char* kNotifyAlways = "KRV_NOTIFY_ALWAYS";
inline constexpr const char* kNotifyTimeout = "KRV_NOTIFY_TIMEOUT";
inline constexpr const char* kVerifyBudget = "KRV_VERIFY_BUDGET";
inline constexpr const char* kVerifyHours = "KRV_VERIFY_HOURS";
inline constexpr const char* kVerifyFolder = "KRV_VERIFY_FOLDER";
inline constexpr const char* kVerifyFull = "KRV_VERIFY_FULL";
inline constexpr const char* kKeepLast = "KRV_KEEP_LAST";
inline constexpr const char* kKeepDaily = "KRV_KEEP_DAILY";
inline constexpr const char* kKeepMonthly = "KRV_KEEP_MONTHLY";
inline constexpr const char* kKeepCopies = "KRV_KEEP_COPIES";
}  // namespace Setting

// One row of the table: the variable, its default as people read it ("" for none) and
// what it is for, in the help text's words.
struct EnvironmentVariable {
    const char* name;
    const char* defaultText;
    const char* help;
};
// Every variable the program reads, in the order the help text, the manual page and the
// README list them.
const std::vector<EnvironmentVariable>& EnvironmentVariables();
// The help text's lines for them.
std::string EnvironmentHelp();

// The room a volume keeps free beyond what a pass writes on it: a share of the volume
// ("10%") or a size ("5G", "500M", "64K", "1048576"; powers of 1024).
class FreeReserve {
public:
    // Raises KrvError naming the value and the forms it may take.
    static FreeReserve Parse(const std::string& text);
    static constexpr const char* kDefault = "10%";

    // The bytes to keep free on a volume of that size.
    std::uint64_t BytesOf(std::uint64_t volumeBytes) const;
    const std::string& text() const { return text_; }

private:
    bool percent_ = true;
    std::uint64_t amount_ = 10;  // percent, or bytes
    std::string text_ = kDefault;
};

// The proofs of the backups after a run.
struct VerifySettings {
    // Minutes of proofs after a run (a proof begun goes on to its end); 0: none.
    std::chrono::minutes budget{20};
    // The window of hours, minutes of the day; start == end: the whole day. The default
    // is the night, 22:00 to 06:00.
    int windowStart = 22 * 60;
    int windowEnd = 6 * 60;
    std::string folder;  // "" for the default below the backup folder
    bool fullValidation = false;

    bool InWindow(const LocalDateTime& at) const;
    // The scratch folder, ending in "/".
    std::string ScratchFolder(const std::string& backupFolder) const;
};
// The scratch folder below the backup folder when KRV_VERIFY_FOLDER is not set.
inline constexpr const char* kVerifyDefaultFolder = "Verificacion/";

// Retention of backups and former copies; off unless one is set.
struct RetentionSettings {
    // Backups are pruned when any of the three is set; an unset one then counts as 0.
    std::optional<int> keepLast;
    std::optional<int> keepDaily;
    std::optional<int> keepMonthly;
    // Former copies are pruned when set (at least 1).
    std::optional<int> keepCopies;

    bool backupsOn() const { return keepLast || keepDaily || keepMonthly; }
    bool copiesOn() const { return keepCopies.has_value(); }
    bool on() const { return backupsOn() || copiesOn(); }
};

// A program of the operator's as its setting names it: blanks (spaces and tabs) separate
// words; double quotes group a word with blanks ("" is an empty word) and join the text
// around them, as a shell does. Nothing else is special; what a shell would read
// otherwise (a single quote, a backslash where it is no path separator) is refused
// rather than guessed; on Windows a backslash is part of a path. The first word must be
// a full path of this machine (IsFullPath). argv empty and error empty when the setting
// is empty or blank; an error is "<variable>: <why>".
struct ProgramCommand {
    std::vector<std::string> argv;
    std::string error;

    bool set() const { return !argv.empty() || !error.empty(); }
};
ProgramCommand ParseProgramCommand(std::string_view setting, std::string_view variable);

// A value that was refused: its variable and the line that says why ("KRV_X=value ...").
struct SettingRefusal {
    std::string variable;
    std::string text;
};

struct EnvironmentSettings {
    std::string adminPassword = kDefaultAdminPassword;  // never logged
    std::string serviceName;                            // "": the platform's own
    std::string clientLibrary;                          // "": the usual names
    // The pause after gfixonline.Bat's start ends when the batch file has ended, unless
    // batchPauseAlways: then the whole pause is taken whatever the batch file does.
    std::chrono::milliseconds batchPause = std::chrono::seconds(20);
    bool batchPauseAlways = false;
    std::chrono::milliseconds batchTimeout = std::chrono::minutes(30);
    // How late a scheduled rebuild may still be started; later than that it is missed.
    std::chrono::minutes rebuildGrace{60};
    FreeReserve freeReserve;
    std::string metricsFile;
    ProgramCommand offsiteCommand;
    // The way back: `--restore --from-offsite` fetches a backup with it (OffsiteFetch.h),
    // within offsiteTimeout too.
    ProgramCommand offsiteFetchCommand;
    std::chrono::milliseconds offsiteTimeout = std::chrono::minutes(60);
    ProgramCommand notifyCommand;
    bool notifyAlways = false;
    std::chrono::milliseconds notifyTimeout = std::chrono::minutes(5);
    VerifySettings verify;
    RetentionSettings retention;

    // Every value refused, in the table's order. A refused value leaves the default in
    // its field, which the steps that need it do not use: they report the refusal.
    std::vector<SettingRefusal> refusals;

    // The line of the first of these variables that was refused; "" when none was.
    std::string refusalOf(std::initializer_list<std::string_view> variables) const;
};

// The longest pause after the batch file's start, in seconds.
inline constexpr std::chrono::seconds kLongestBatchPause{600};
// The largest number a retention setting takes.
inline constexpr int kLargestRetentionSetting = 100000;

// The settings through `lookup` (a variable's value, or null when it is not set). An
// empty value counts as not set, except ISC_PASSWORD's.
using EnvironmentLookup = std::function<const char*(const char*)>;
EnvironmentSettings ReadEnvironmentSettings(const EnvironmentLookup& lookup);
// The same from the process's environment.
EnvironmentSettings ReadProcessEnvironment();

}  // namespace krv
