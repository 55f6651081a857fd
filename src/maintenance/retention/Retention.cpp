/*
 * Reads the stamps in backup and former-copy file names and decides, per company, which files stay
 * and why. Names are parsed from their end: a fixed 14-character "-yyyymmdd-HHmm" block, then, for
 * backups, an optional numeric suffix. Each decision list is first sorted newest first, and every
 * rule then reads that order. Counting rules rely on it, since the first file seen in a day or
 * month is that bucket's newest. A file is kept when any rule or guard gives it a reason;
 * otherwise it carries the text of why it goes.
 */
#include "maintenance/retention/Retention.h"

#include <algorithm>
#include <chrono>

namespace krv {

namespace {

bool allDigits(const std::string& text, std::size_t from, std::size_t count) {
    // Out-of-range spans read as not digits, so callers can probe without checking the length
    // first.
    if (from + count > text.size()) {
        return false;
    }
    for (std::size_t i = from; i < from + count; ++i) {
        if (text[i] < '0' || text[i] > '9') {
            return false;
        }
    }
    return true;
}

// No checks of its own: callers pass only spans that allDigits accepted, at most six digits, so
// the value fits an int.
int number(const std::string& text, std::size_t from, std::size_t count) {
    int value = 0;
    for (std::size_t i = from; i < from + count; ++i) {
        value = value * 10 + (text[i] - '0');
    }
    return value;
}

bool validMoment(const NameStamp& s) {
    using namespace std::chrono;
    const year_month_day date{year(s.year), month(static_cast<unsigned>(s.month)),
                              day(static_cast<unsigned>(s.day))};
    // year_month_day::ok rejects impossible days: 20230229 is refused and 20240229 accepted. Hour
    // and minute come from two digits, so only their upper bounds need checking.
    return s.year >= 1900 && date.ok() && s.hour <= 23 && s.minute <= 59;
}

// "{text}-{yyyymmdd}-{HHmm}" at the end of `text`: the stamp, and where it begins (the
// position of its first "-").
std::optional<std::pair<std::size_t, NameStamp>> trailingStamp(const std::string& text) {
    constexpr std::size_t kLength = 14;  // "-yyyymmdd-HHmm"
    if (text.size() < kLength) {
        return std::nullopt;
    }
    // For "ACME-20240503-1430" (18 characters) `at` is 4. The dashes must be at 4 and 13, the date
    // digits at 5..12 and the time digits at 14..17.
    const std::size_t at = text.size() - kLength;
    if (text[at] != '-' || text[at + 9] != '-' || !allDigits(text, at + 1, 8) ||
        !allDigits(text, at + 10, 4)) {
        return std::nullopt;
    }
    NameStamp stamp;
    stamp.year = number(text, at + 1, 4);
    stamp.month = number(text, at + 5, 2);
    stamp.day = number(text, at + 7, 2);
    stamp.hour = number(text, at + 10, 2);
    stamp.minute = number(text, at + 12, 2);
    if (!validMoment(stamp)) {
        return std::nullopt;
    }
    // `at` is also the length of the name part before the stamp.
    return std::make_pair(at, stamp);
}

bool endsWith(const std::string& text, const std::string& end) {
    return text.size() >= end.size() &&
           text.compare(text.size() - end.size(), end.size(), end) == 0;
}

std::string twoDigits(int value) {
    // Only the last two digits are written: 5 gives "05" and 123 gives "23". Years go through
    // std::to_string instead.
    return std::string(1, static_cast<char>('0' + value / 10 % 10)) +
           static_cast<char>('0' + value % 10);
}

std::string dayText(const NameStamp& s) {
    return std::to_string(s.year) + "-" + twoDigits(s.month) + "-" + twoDigits(s.day);
}

std::string monthText(const NameStamp& s) {
    return std::to_string(s.year) + "-" + twoDigits(s.month);
}

void newestFirst(std::vector<RetentionFile>& files) {
    // Sorted descending by minute, then suffix, so "-3" comes before "-2" of the same minute.
    // Stable, so exact ties keep the caller's order.
    std::stable_sort(files.begin(), files.end(),
                     [](const RetentionFile& a, const RetentionFile& b) {
                         return a.stamp.orderKey() > b.stamp.orderKey();
                     });
}

std::string joined(const std::vector<std::string>& reasons) {
    std::string text;
    for (const std::string& reason : reasons) {
        text += (text.empty() ? "" : "; ") + reason;
    }
    return text;
}

// One of restic's bucket rules: the newest file of each of the last `count` buckets
// (days or months) that hold a file.
class BucketRule {
public:
    explicit BucketRule(int count) : left_(count) {}
    // Called once per file in newest-first order. A repeat of the previous bucket is passed over
    // without using up the count. With count 2 and days 5, 5, 4, 3 it keeps the first 5 and the 4.
    // last_ starts at -1, which no stamp's key can equal. A count of zero or less keeps nothing.
    bool keeps(int bucket) {
        if (left_ <= 0 || bucket == last_) {
            return false;
        }
        last_ = bucket;
        --left_;
        return true;
    }

private:
    int left_;
    int last_ = -1;
};

}  // namespace

long long NameStamp::minuteKey() const {
    // 2024-05-03 14:30 gives (20240503*100+14)*100+30 = 202405031430. The widening to long long
    // comes before the multiplications.
    return ((static_cast<long long>(dayKey()) * 100 + hour) * 100) + minute;
}

std::pair<long long, int> NameStamp::orderKey() const {
    return {minuteKey(), suffix};
}

std::string NameStamp::text() const {
    return dayText(*this) + " " + twoDigits(hour) + ":" + twoDigits(minute) +
           (suffix > 1 ? "-" + std::to_string(suffix) : "");
}

RetentionSettingsRead RetentionSettingsOf(const EnvironmentSettings& settings) {
    // Pairs the retention values with the refusal text for the four KRV_KEEP_* settings.
    return {settings.retention, settings.refusalOf({Setting::kKeepLast, Setting::kKeepDaily,
                                                    Setting::kKeepMonthly, Setting::kKeepCopies})};
}

std::vector<BackupNameReading> ReadBackupName(const std::string& fileName) {
    // The last number is a suffix only when a date and time stand before it, and a time
    // never has a date and time before it, so a name has at most one reading.
    std::vector<BackupNameReading> readings;
    if (!endsWith(fileName, ".GBK")) {
        return readings;
    }
    const std::string stem = fileName.substr(0, fileName.size() - 4);
    auto add = [&](const std::string& text, int suffix) {
        // found->first > 0 refuses a name with nothing before its stamp.
        if (const auto found = trailingStamp(text); found && found->first > 0) {
            BackupNameReading reading{text.substr(0, found->first), found->second};
            reading.stamp.suffix = suffix;
            readings.push_back(reading);
        }
    };
    add(stem, 1);
    const std::size_t dash = stem.rfind('-');
    if (dash != std::string::npos) {
        const std::size_t digits = stem.size() - dash - 1;
        // For "ACME-20240503-1430-2" the whole stem fails, because the character 14 from the end
        // is not a dash. The part after the last dash, "2", then passes: one to six digits, no
        // leading zero, at least 2. "ACME-20240503-1430" is read with suffix 2.
        if (digits >= 1 && digits <= 6 && allDigits(stem, dash + 1, digits) &&
            stem[dash + 1] != '0' && number(stem, dash + 1, digits) >= 2) {
            add(stem.substr(0, dash), number(stem, dash + 1, digits));
        }
    }
    return readings;
}

std::optional<CopyNameReading> ReadCopyName(const std::string& fileName) {
    static const std::string kCopia = "Copia";
    if (!endsWith(fileName, ".GDB")) {
        return std::nullopt;
    }
    const std::string stem = fileName.substr(0, fileName.size() - 4);
    // "ACMECopia-20240503-1430" gives a stamp at 9. The text before it must end in "Copia" and be
    // longer than it, so the base "ACME" is never empty. The match is case-sensitive.
    const auto found = trailingStamp(stem);
    if (!found || !endsWith(stem.substr(0, found->first), kCopia) ||
        found->first <= kCopia.size()) {
        return std::nullopt;
    }
    return CopyNameReading{stem.substr(0, found->first - kCopia.size()), found->second};
}

NameStamp BackupOfStamp(const std::vector<RetentionFile>& files, int year, int month, int day,
                        int hour, int minute) {
    NameStamp ended;
    ended.year = year;
    ended.month = month;
    ended.day = day;
    ended.hour = hour;
    ended.minute = minute;
    std::optional<NameStamp> found;
    // Among files of the register's hour and minute, keeps the one with the latest day not after
    // the given date.
    for (const RetentionFile& file : files) {
        const NameStamp& s = file.stamp;
        if (s.hour == hour && s.minute == minute && s.dayKey() <= ended.dayKey() &&
            (!found || s.dayKey() > found->dayKey())) {
            found = s;
        }
    }
    if (found) {
        // Any suffix is dropped, because callers compare only by minute.
        found->suffix = 1;
        return *found;
    }
    using namespace std::chrono;
    // Going through sys_days carries across months and years: 2024-03-01 gives 2024-02-29.
    const year_month_day before{
        sys_days{year_month_day{std::chrono::year(year), std::chrono::month(month),
                                std::chrono::day(day)}} -
        days{1}};
    ended.year = static_cast<int>(before.year());
    ended.month = static_cast<int>(static_cast<unsigned>(before.month()));
    ended.day = static_cast<int>(static_cast<unsigned>(before.day()));
    return ended;
}

std::vector<RetentionVerdict> DecideBackups(std::vector<RetentionFile> files,
                                            const RetentionSettings& settings,
                                            const BackupGuards& guards) {
    const std::optional<NameStamp>& restoredFrom = guards.restoredFrom;
    newestFirst(files);
    // Unset counts act as zero, which keeps nothing by that rule.
    const int last = settings.keepLast.value_or(0);
    BucketRule daily(settings.keepDaily.value_or(0));
    BucketRule monthly(settings.keepMonthly.value_or(0));
    // Newest first: the first proved one is the newest proved backup.
    const auto newestProved = std::find_if(
        files.begin(), files.end(),
        [&guards](const RetentionFile& file) { return guards.proved.count(file.name) != 0; });
    std::vector<RetentionVerdict> verdicts;
    for (std::size_t i = 0; i < files.size(); ++i) {
        const RetentionFile& file = files[i];
        std::vector<std::string> reasons;
        if (i == 0) {
            reasons.emplace_back(RetentionReasonText::kNewest);
        }
        if (newestProved != files.end() && newestProved->name == file.name) {
            reasons.emplace_back(RetentionReasonText::kNewestProved);
        }
        if (static_cast<long long>(i) < last) {
            reasons.push_back(RetentionReasonText::kLast + std::to_string(last));
        }
        // Every file is offered to both bucket rules, kept or not, so a bucket is used up by its
        // newest file. With keepLast 2 and keepDaily 1, of 05-03 14:30, 05-03 09:00 and 05-02
        // 14:30, the third has no reason and goes.
        if (daily.keeps(file.stamp.dayKey())) {
            reasons.push_back(RetentionReasonText::kDaily + dayText(file.stamp));
        }
        if (monthly.keeps(file.stamp.monthKey())) {
            reasons.push_back(RetentionReasonText::kMonthly + monthText(file.stamp));
        }
        // Compared by minute, so every suffix of the restored minute and everything newer stays.
        if (restoredFrom && file.stamp.minuteKey() >= restoredFrom->minuteKey()) {
            reasons.push_back(RetentionReasonText::kRestored + restoredFrom->text() + ")");
        }
        for (const NameStamp& done : guards.lastDone) {
            if (file.stamp.minuteKey() == done.minuteKey()) {
                reasons.push_back(RetentionReasonText::kLastDone + done.text() + ")");
                // One lastDone match is enough; the break stops the same file getting the reason
                // twice.
                break;
            }
        }
        const bool keep = !reasons.empty();
        verdicts.push_back({file.name, file.size, keep,
                            keep ? joined(reasons) : std::string(RetentionReasonText::kNoRule)});
    }
    return verdicts;
}

std::vector<RetentionVerdict> DecideCopies(std::vector<RetentionFile> files, int keepCopies,
                                           const std::set<std::string>& protectedNames) {
    newestFirst(files);
    std::vector<RetentionVerdict> verdicts;
    for (std::size_t i = 0; i < files.size(); ++i) {
        const RetentionFile& file = files[i];
        std::vector<std::string> reasons;
        if (i == 0) {
            reasons.emplace_back(RetentionReasonText::kNewestCopy);
        }
        if (static_cast<long long>(i) < keepCopies) {
            reasons.push_back(RetentionReasonText::kLastCopies + std::to_string(keepCopies));
        }
        // Protected names are matched exactly against the file name.
        if (protectedNames.count(file.name) != 0) {
            reasons.emplace_back(RetentionReasonText::kJournal);
        }
        const bool keep = !reasons.empty();
        verdicts.push_back({file.name, file.size, keep,
                            keep ? joined(reasons)
                                 : RetentionReasonText::kOlderCopy + std::to_string(keepCopies)});
    }
    return verdicts;
}

std::vector<RetentionVerdict> KeepAll(std::vector<RetentionFile> files, const std::string& reason) {
    // Sorted like the other verdict lists so that every list comes out newest first.
    newestFirst(files);
    std::vector<RetentionVerdict> verdicts;
    for (const RetentionFile& file : files) {
        verdicts.push_back({file.name, file.size, true, reason});
    }
    return verdicts;
}

}  // namespace krv
