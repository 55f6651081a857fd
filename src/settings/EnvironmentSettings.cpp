// The settings of the environment: see EnvironmentSettings.h.
#include "settings/EnvironmentSettings.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <limits>

#include "base/ControlEscape.h"
#include "base/KrvError.h"
#include "platform/FileSystem.h"

namespace krv {

namespace {

// Appended straight after "is not valid", so the text starts with its own colon and lists the
// forms Parse accepts.
constexpr const char* kForms =
    ": a share of the volume (\"10%\") or a size (\"5G\", \"500M\", \"64K\", a number of bytes)";

// Only space and tab break words in ParseProgramCommand. Other control characters are refused
// there before this is asked, and any other byte belongs to a word.
bool isBlank(char c) {
    return c == ' ' || c == '\t';
}

// Strips only spaces and tabs at both ends; a value made only of blanks becomes "". For "\t 42 "
// begin is 2 and end is 3, giving "42".
std::string trimmed(std::string_view value) {
    const std::size_t begin = value.find_first_not_of(" \t");
    const std::size_t end = value.find_last_not_of(" \t");
    return begin == std::string_view::npos ? std::string()
                                           : std::string(value.substr(begin, end - begin + 1));
}

// A whole number of at most `digits` digits, no sign, no blanks; nothing otherwise.
std::optional<long> wholeNumber(const std::string& text, std::size_t digits) {
    // Capping the digit count also caps the value. At the largest cap used, 9, the value stays
    // below 10^9 and fits even a 32-bit long, so the loop cannot overflow. Leading zeros count as
    // digits: "0007" takes four.
    if (text.empty() || text.size() > digits) {
        return std::nullopt;
    }
    long value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
        value = value * 10 + (c - '0');
    }
    return value;
}

// "HH:MM" or "HH" as minutes of the day; nothing otherwise.
std::optional<int> minutesOfDay(const std::string& text) {
    int hours = 0;
    int minutes = 0;
    std::size_t at = 0;
    // Reads at most two digits from `at` into `value`, advancing `at`. It reports whether any
    // digit was read, so "" and ":30" give nothing.
    const auto digits = [&](int& value) {
        const std::size_t begin = at;
        while (at < text.size() && at - begin < 2 && text[at] >= '0' && text[at] <= '9') {
            value = value * 10 + (text[at] - '0');
            ++at;
        }
        return at > begin;
    };
    if (!digits(hours)) {
        return std::nullopt;
    }
    if (at < text.size() && text[at] == ':') {
        ++at;
        if (!digits(minutes)) {
            return std::nullopt;
        }
    }
    // Anything left over is refused, so "123" (hours 12, then a stray 3), "7:30x" and " 7" all
    // fail. "7" gives 420, "7:5" gives 425 because one minute digit is enough, and "24:00" gives
    // 1440. InWindow treats 1440 the same as 0.
    if (at != text.size() || hours > 24 || minutes > 59 || (hours == 24 && minutes != 0)) {
        return std::nullopt;
    }
    return hours * 60 + minutes;
}

// "1", "yes", "true", "si" (any case) or "0", "no", "false"; nothing otherwise.
std::optional<bool> yesOrNo(const std::string& text) {
    // Lowercases byte by byte with the C locale's tolower, so only ASCII letters change case;
    // other bytes are compared as they are.
    std::string word;
    for (char c : text) {
        word += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    if (word == "1" || word == "yes" || word == "true" || word == "si" || word == "s\xc3\xad") {
        return true;
    }
    if (word == "0" || word == "no" || word == "false") {
        return false;
    }
    return std::nullopt;
}

// Reads the variables one by one and keeps what it refuses.
class Reader {
public:
    Reader(const EnvironmentLookup& lookup, EnvironmentSettings& settings)
        : lookup_(lookup), settings_(settings) {}

    // The value when set and not empty.
    std::optional<std::string> value(const char* variable) const {
        // An empty value is treated as unset here, so the field keeps its default and nothing is
        // refused. ReadEnvironmentSettings bypasses this for the password alone.
        const char* value = lookup_(variable);
        if (value == nullptr || *value == '\0') {
            return std::nullopt;
        }
        return std::string(value);
    }
    void refuse(const char* variable, const std::string& text) {
        settings_.refusals.push_back({variable, text});
    }
    // "VARIABLE=value" as the lines show it.
    static std::string shown(const char* variable, const std::string& value) {
        // Control characters in the value are escaped, so a refusal line cannot break a log line.
        return std::string(variable) + "=" + EscapeControls(value);
    }

    // Whole minutes from 1 to 1440.
    void minutes(const char* variable, std::chrono::milliseconds& field) {
        // The value is trimmed and limited to four digits. "0", "1441" and "90m" are refused, and
        // the field keeps its default.
        if (const std::optional<std::string> text = value(variable)) {
            const std::optional<long> n = wholeNumber(trimmed(*text), 4);
            if (!n || *n < 1 || *n > 24 * 60) {
                refuse(variable,
                       shown(variable, *text) + " is not valid: whole minutes from 1 to 1440");
            } else {
                field = std::chrono::minutes(*n);
            }
        }
    }
    void command(const char* variable, ProgramCommand& field) {
        // On a refusal the field is left as ParseProgramCommand returned it: argv empty and error
        // set, so set() is still true and the step that uses it can report the error.
        if (const std::optional<std::string> text = value(variable)) {
            field = ParseProgramCommand(*text, variable);
            if (!field.error.empty()) {
                refuse(variable, field.error);
            }
        }
    }

private:
    const EnvironmentLookup& lookup_;
    EnvironmentSettings& settings_;
};

void readBatch(Reader& reader, EnvironmentSettings& settings) {
    // Unlike the other numbers, this one is not trimmed, so " 20" is refused. The bound check
    // below allows 0, which means no pause.
    if (const std::optional<std::string> text = reader.value(Setting::kBatchPause)) {
        // Digits only: no sign, no blanks, no unit; too many of them reads as too long.
        const std::optional<long> seconds = wholeNumber(*text, 9);
        if (!seconds || *seconds > kLongestBatchPause.count()) {
            reader.refuse(Setting::kBatchPause, Reader::shown(Setting::kBatchPause, *text) +
                                                    " is not valid: whole seconds from 0 to " +
                                                    std::to_string(kLongestBatchPause.count()));
        } else {
            settings.batchPause = std::chrono::seconds(*seconds);
        }
    }
    if (const std::optional<std::string> text = reader.value(Setting::kBatchPauseAlways)) {
        if (const std::optional<bool> always = yesOrNo(trimmed(*text))) {
            settings.batchPauseAlways = *always;
        } else {
            reader.refuse(Setting::kBatchPauseAlways,
                          Reader::shown(Setting::kBatchPauseAlways, *text) +
                              " is not valid: 1 (yes, true, si) or 0 (no, false)");
        }
    }
    reader.minutes(Setting::kBatchTimeout, settings.batchTimeout);
    if (const std::optional<std::string> text = reader.value(Setting::kRebuildGrace)) {
        // Unlike KRV_BATCH_TIMEOUT, which goes through minutes() with a floor of 1, the grace may
        // be 0.
        const std::optional<long> minutes = wholeNumber(trimmed(*text), 4);
        if (!minutes || *minutes > 24 * 60) {
            reader.refuse(Setting::kRebuildGrace, Reader::shown(Setting::kRebuildGrace, *text) +
                                                      " is not valid: whole minutes from 0 to "
                                                      "1440");
        } else {
            settings.rebuildGrace = std::chrono::minutes(*minutes);
        }
    }
}

void readVerify(Reader& reader, VerifySettings& verify) {
    // These lines show the value as given, without the escaping that Reader::shown applies, and
    // end in the reason after a colon.
    const auto refuse = [&reader](const char* variable, const std::string& value, const char* why) {
        reader.refuse(variable, std::string(variable) + "=" + value + ": " + why);
    };
    if (const std::optional<std::string> value = reader.value(Setting::kVerifyBudget)) {
        const std::optional<long> minutes = wholeNumber(trimmed(*value), 4);
        if (!minutes || *minutes > 24 * 60) {
            refuse(Setting::kVerifyBudget, *value,
                   "se esperan minutos de 0 a 1440 (0: sin verificacion)");
        } else {
            verify.budget = std::chrono::minutes(*minutes);
        }
    }
    if (const std::optional<std::string> value = reader.value(Setting::kVerifyHours)) {
        const std::string text = trimmed(*value);
        // The split is at the first dash. Each side must be a whole minutesOfDay text with no
        // blanks, so "22:00-06:00" gives 1320 and 360, while "22:00 - 06:00" and "22:00" are
        // refused.
        const std::size_t dash = text.find('-');
        const std::optional<int> start =
            dash == std::string::npos ? std::nullopt : minutesOfDay(text.substr(0, dash));
        const std::optional<int> end =
            dash == std::string::npos ? std::nullopt : minutesOfDay(text.substr(dash + 1));
        if (!start || !end) {
            refuse(
                Setting::kVerifyHours, *value,
                "se espera una ventana HH:MM-HH:MM, como 22:00-06:00 (00:00-00:00: todo el dia)");
        } else {
            verify.windowStart = *start;
            verify.windowEnd = *end;
        }
    }
    if (const std::optional<std::string> value = reader.value(Setting::kVerifyFolder)) {
        const std::string text = trimmed(*value);
        // Besides being a full path, the folder may hold no carriage return, line feed or tab.
        // Only the trimmed text is stored; ScratchFolder adds the final "/".
        if (!IsFullPath(text) || text.find_first_of("\r\n\t") != std::string::npos) {
            refuse(Setting::kVerifyFolder, *value, "se espera la ruta completa de una carpeta");
        } else {
            verify.folder = text;
        }
    }
    if (const std::optional<std::string> value = reader.value(Setting::kVerifyFull)) {
        const std::optional<bool> full = yesOrNo(trimmed(*value));
        if (!full) {
            refuse(Setting::kVerifyFull, *value, "se espera 1 (si) o 0 (no)");
        } else {
            verify.fullValidation = *full;
        }
    }
}

// A refused value turns retention off altogether.
void readRetention(Reader& reader, EnvironmentSettings& settings) {
    struct Keep {
        const char* name;
        std::optional<int> RetentionSettings::*field;
        int least;
    };
    // Each row pairs a variable with the RetentionSettings member it fills, through a pointer to
    // member, and the smallest number it accepts.
    const Keep keeps[] = {
        {Setting::kKeepLast, &RetentionSettings::keepLast, 0},
        {Setting::kKeepDaily, &RetentionSettings::keepDaily, 0},
        {Setting::kKeepMonthly, &RetentionSettings::keepMonthly, 0},
        // No copies at all would leave no database to go back to after a rebuild.
        {Setting::kKeepCopies, &RetentionSettings::keepCopies, 1},
    };
    bool refused = false;
    for (const Keep& keep : keeps) {
        const std::optional<std::string> text = reader.value(keep.name);
        if (!text) {
            continue;
        }
        // Up to six digits, taken untrimmed, and checked against `least` and
        // kLargestRetentionSetting. "0" is accepted for the first three rows but refused for
        // KRV_KEEP_COPIES.
        const std::optional<long> n = wholeNumber(*text, 6);
        if (!n || *n < keep.least || *n > kLargestRetentionSetting) {
            reader.refuse(keep.name, std::string(keep.name) + "=" + *text +
                                         ": must be a whole number from " +
                                         std::to_string(keep.least) + " to " +
                                         std::to_string(kLargestRetentionSetting));
            refused = true;
        } else {
            settings.retention.*keep.field = static_cast<int>(*n);
        }
    }
    // Every row is still read first, so each bad value gets its own refusal. Only then is the
    // whole struct reset, which leaves all four unset and on() false, even for values that were
    // accepted.
    if (refused) {
        settings.retention = {};
    }
}

}  // namespace

const std::vector<EnvironmentVariable>& EnvironmentVariables() {
    // Built on the first call and shared by later calls. The default texts are only shown in help;
    // the fields' own initialisers are what the reading starts from.
    static const std::vector<EnvironmentVariable> table = {
        {Setting::kAdminPassword, kDefaultAdminPassword,
         "SYSDBA password of the admin database and the backup and restore requests"},
        {Setting::kService, "firebird3.0",
         "the database service stopped and started around a swap"},
        {Setting::kClientLibrary, "",
         "a Firebird client library file to load in place of libfbclient.so.2"},
        {Setting::kBatchPause, "20",
         "seconds a rebuild waits for gfixonline.Bat to end before KRV_BATCH_TIMEOUT "
         "starts to count (0 to 600)"},
        {Setting::kBatchPauseAlways, "",
         "\"1\": the whole KRV_BATCH_PAUSE is taken even when gfixonline.Bat ends sooner"},
        {Setting::kBatchTimeout, "30",
         "minutes a rebuild then waits for gfixonline.Bat to end (1 to 1440)"},
        {Setting::kRebuildGrace, "60",
         "minutes late a scheduled rebuild may still start (0 to 1440); one later than "
         "that is reported as missed"},
        {Setting::kFreeReserve, "10%",
         "free space a backup or rebuild leaves on each volume: a share (\"10%\") or a "
         "size (\"5G\", \"500M\")"},
        {Setting::kMetricsFile, "", "the metrics file of --headless, --run-now and --tick"},
        {Setting::kOffsiteCommand, "",
         "a program, by its full path with fixed arguments, run after each backup with the "
         "backup file as its last argument"},
        {Setting::kOffsiteFetchCommand, "",
         "a program, by its full path with fixed arguments, that --restore --from-offsite "
         "runs to fetch a backup back, given the backup's name part, the time and a folder"},
        {Setting::kOffsiteTimeout, "60",
         "minutes the off-site program, or the fetch program, may run (1 to 1440)"},
        {Setting::kNotifyCommand, "",
         "a program, by its full path with fixed arguments, given the run's summary on its "
         "standard input after a run with a failure"},
        {Setting::kNotifyAlways, "", "\"1\": the notification program runs after every run"},
        {Setting::kNotifyTimeout, "5", "minutes the notification program may run (1 to 1440)"},
        {Setting::kVerifyBudget, "20", "minutes of backup proofs after a run (0: none)"},
        {Setting::kVerifyHours, "22:00-06:00", "the hours in which runs prove backups"},
        {Setting::kVerifyFolder, "{backup folder}Verificacion/", "the proofs' scratch folder"},
        {Setting::kVerifyFull, "0", "\"1\": each proof also runs the server's full validation"},
        {Setting::kKeepLast, "",
         "retention (off unless one of the four is set): the last N backups of each company"},
        {Setting::kKeepDaily, "", "retention: the newest backup of each of the last D days"},
        {Setting::kKeepMonthly, "", "retention: the newest backup of each of the last M months"},
        {Setting::kKeepCopies, "", "retention: the last K former copies of each database"},
    };
    return table;
}

std::string EnvironmentHelp() {
    // "  NAME" and its words from the 23rd column, wrapped before the 80th.
    constexpr std::size_t kIndent = 23;
    constexpr std::size_t kWidth = 79;
    std::string help = "Environment:\n";
    for (const EnvironmentVariable& variable : EnvironmentVariables()) {
        std::string words = variable.help;
        // Rows with an empty default get no "; default" part. The password row is skipped so its
        // default never appears in the help.
        if (*variable.defaultText != '\0' &&
            std::string_view(variable.name) != Setting::kAdminPassword) {
            words += std::string("; default ") + variable.defaultText;
        }
        std::string line = "  " + std::string(variable.name);
        // A name that reaches column 23 is printed on a line of its own, and its words start on
        // the next line at the indent.
        if (line.size() >= kIndent) {
            help += line + "\n";
            line.clear();
        }
        std::size_t at = 0;
        while (at < words.size()) {
            line.resize(kIndent, ' ');
            std::size_t end = words.size();
            // The text is split only when the rest would pass column 79. It breaks at the last
            // space within 56 characters of `at`; if there is none, it takes the whole next word,
            // letting an overlong word run past the width.
            if (kIndent + (end - at) > kWidth) {
                end = words.rfind(' ', at + (kWidth - kIndent));
                if (end == std::string::npos || end <= at) {
                    end = words.find(' ', at);
                    end = end == std::string::npos ? words.size() : end;
                }
            }
            help += line + words.substr(at, end - at) + "\n";
            line.clear();
            // Skips the space the line broke at, so no continuation line starts with a blank.
            at = end < words.size() ? end + 1 : end;
        }
    }
    return help;
}

FreeReserve FreeReserve::Parse(const std::string& text) {
    const auto refuse = [&text] {
        return KrvError(std::string(Setting::kFreeReserve) + "=" + EscapeControls(text) +
                        " is not valid" + kForms);
    };
    std::size_t digits = 0;
    // Leading digits only: no sign, no blank and no decimal point, so " 10%" and "1.5G" are
    // refused.
    while (digits < text.size() && std::isdigit(static_cast<unsigned char>(text[digits]))) {
        ++digits;
    }
    // Fifteen digits stay below 10^15, so strtoull cannot overflow. Only the bound checks below
    // limit the value.
    if (digits == 0 || digits > 15) {
        throw refuse();
    }
    const std::uint64_t number = std::strtoull(text.substr(0, digits).c_str(), nullptr, 10);
    const std::string unit = text.substr(digits);
    FreeReserve reserve;
    reserve.text_ = text;
    if (unit == "%") {
        if (number > 100) {
            throw refuse();
        }
        reserve.percent_ = true;
        reserve.amount_ = number;
        return reserve;
    }
    int shift = 0;
    if (unit.empty() || unit == "B") {
        shift = 0;
    } else if (unit == "K" || unit == "k") {
        shift = 10;
    } else if (unit == "M") {
        shift = 20;
    } else if (unit == "G") {
        shift = 30;
    } else if (unit == "T") {
        shift = 40;
    } else {
        throw refuse();
    }
    // Keeps the shifted result below 2^63. For "T" the shift is 40, so the largest number taken is
    // 2^23-1 (8388607). Units are case-sensitive except K/k, so "5g" is refused.
    if (number > (std::numeric_limits<std::uint64_t>::max() >> (shift + 1))) {
        throw refuse();
    }
    reserve.percent_ = false;
    reserve.amount_ = number << shift;
    return reserve;
}

std::uint64_t FreeReserve::BytesOf(std::uint64_t volumeBytes) const {
    if (!percent_) {
        return amount_;
    }
    // Rounded up: a reserve of a share is never less than that share.
    return volumeBytes / 100 * amount_ + (volumeBytes % 100 * amount_ + 99) / 100;
}

bool VerifySettings::InWindow(const LocalDateTime& at) const {
    const int now = at.hour * 60 + at.minute;
    // Both ends are reduced modulo 1440, so 24:00 counts as 00:00, and "00:00-24:00" counts as the
    // whole day, like start == end.
    const int start = windowStart % (24 * 60);
    const int end = windowEnd % (24 * 60);
    if (start == end) {
        return true;
    }
    // A window with start after end wraps past midnight. For 22:00-06:00, 23:30 (1410 >= 1320) and
    // 05:59 (359 < 360) are inside, and 06:00 is not.
    return start < end ? now >= start && now < end : now >= start || now < end;
}

std::string VerifySettings::ScratchFolder(const std::string& backupFolder) const {
    // An unset folder is simply appended to backupFolder as given.
    if (folder.empty()) {
        return backupFolder + kVerifyDefaultFolder;
    }
    return folder.back() == '/' ? folder : folder + "/";
}

ProgramCommand ParseProgramCommand(std::string_view setting, std::string_view variable) {
    const std::string named = std::string(variable) + ": ";
    ProgramCommand command;
    std::string word;
    bool inWord = false;
    bool quoted = false;
    // Each byte is handled on its own; an error returns at once with argv cleared.
    for (char c : setting) {
        const auto byte = static_cast<unsigned char>(c);
        // Tab is let through because it separates words like a space.
        if ((byte < 0x20 && c != '\t') || byte == 0x7F) {
            command.error = named + ProgramText::kControlCharacter;
        } else if (c == '"') {
            quoted = !quoted;
            inWord = true;
        } else if (quoted) {
            word += c;
        } else if (isBlank(c)) {
            if (inWord) {
                command.argv.push_back(word);
                word.clear();
                inWord = false;
            }
        } else if (c == '\'' || (c == '\\' && !BackslashSeparatesPaths())) {
            command.error = named + ProgramText::kShellQuoting;
        } else {
            word += c;
            inWord = true;
        }
        if (!command.error.empty()) {
            command.argv.clear();
            return command;
        }
    }
    // An unclosed quote throws away any words already collected, so only the error remains.
    if (quoted) {
        command.argv.clear();
        command.error = named + ProgramText::kUnclosedQuote;
        return command;
    }
    if (inWord) {
        command.argv.push_back(word);
    }
    // The check runs only when there is a word, so an empty or blank setting ends with argv and
    // error both empty, and set() is false.
    if (!command.argv.empty() && !IsFullPath(command.argv.front())) {
        // No search along PATH and nothing relative to a working folder: the operator
        // says exactly which program root runs.
        command.argv.clear();
        command.error = named + ProgramText::kNotFullPath;
    }
    return command;
}

std::string EnvironmentSettings::refusalOf(
    std::initializer_list<std::string_view> variables) const {
    // Refusals are scanned in the outer loop, so the earliest one recorded wins whatever order the
    // variables are given in.
    for (const SettingRefusal& refusal : refusals) {
        for (std::string_view variable : variables) {
            if (refusal.variable == variable) {
                return refusal.text;
            }
        }
    }
    return "";
}

EnvironmentSettings ReadEnvironmentSettings(const EnvironmentLookup& lookup) {
    EnvironmentSettings settings;
    Reader reader(lookup, settings);
    // Read through lookup directly rather than through value(), so an empty password is kept
    // instead of the default.
    if (const char* password = lookup(Setting::kAdminPassword)) {
        settings.adminPassword = password;  // as Firebird's own tools take it, even empty
    }
    settings.serviceName = reader.value(Setting::kService).value_or("");
    settings.clientLibrary = reader.value(Setting::kClientLibrary).value_or("");
    // The order of these calls is the order of the refusals, which refusalOf depends on.
    readBatch(reader, settings);
    if (const std::optional<std::string> text = reader.value(Setting::kFreeReserve)) {
        // A refused reserve keeps the default 10%, and the error text goes into the refusal.
        try {
            settings.freeReserve = FreeReserve::Parse(*text);
        } catch (const KrvError& e) {
            reader.refuse(Setting::kFreeReserve, e.what());
        }
    }
    settings.metricsFile = reader.value(Setting::kMetricsFile).value_or("");
    reader.command(Setting::kOffsiteCommand, settings.offsiteCommand);
    reader.command(Setting::kOffsiteFetchCommand, settings.offsiteFetchCommand);
    reader.minutes(Setting::kOffsiteTimeout, settings.offsiteTimeout);
    reader.command(Setting::kNotifyCommand, settings.notifyCommand);
    if (const std::optional<std::string> text = reader.value(Setting::kNotifyAlways)) {
        if (const std::optional<bool> always = yesOrNo(trimmed(*text))) {
            settings.notifyAlways = *always;
        } else {
            reader.refuse(Setting::kNotifyAlways, Reader::shown(Setting::kNotifyAlways, *text) +
                                                      " is not valid: 1 (yes, true, si) or 0 "
                                                      "(no, false)");
        }
    }
    reader.minutes(Setting::kNotifyTimeout, settings.notifyTimeout);
    readVerify(reader, settings.verify);
    readRetention(reader, settings);
    return settings;
}

EnvironmentSettings ReadProcessEnvironment() {
    // std::getenv returns null for an unset variable, which is what the lookup's contract asks
    // for.
    return ReadEnvironmentSettings([](const char* name) { return std::getenv(name); });
}

}  // namespace krv
