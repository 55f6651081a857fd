/*
 * Works out the choices of `--restore` from values already read, touching no file or database.
 * MatchCompany narrows the register's rows to one by code and then by EMPRESAID; ReadAt turns the
 * --at text into a name moment no later than the current minute; NewestAtOrBefore and
 * CompanyBackupStamp set a backup's name moment against that; ProofRefusal words a failed last
 * proof. Each function returns either a value or English text for the command line, never both,
 * and every outside value in that text passes through EscapeControls.
 */
#include "maintenance/restore/RestoreChoice.h"

#include <algorithm>

#include "base/ControlEscape.h"
#include "maintenance/restore/RestoreText.h"

namespace krv::RestoreChoice {

namespace {

// The caller keeps from + count within the text; ReadAt does this by checking the length of 16
// before any call, since && stops early. Example: "2024" at 0 with count 4 gives 2024. On a
// non-digit, `value` keeps the part already read.
bool digitsAt(const std::string& text, std::size_t from, std::size_t count, int& value) {
    value = 0;
    for (std::size_t i = from; i < from + count; ++i) {
        if (text[i] < '0' || text[i] > '9') {
            return false;
        }
        value = value * 10 + (text[i] - '0');
    }
    return true;
}

// `month` must be 1 to 12, which ReadAt's earlier month test ensures before this runs. Leap rule:
// 2024 and 2000 give February 29 days, 1900 gives 28.
int daysIn(int year, int month) {
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month == 2 && leap ? 29 : kDays[month - 1];
}

// Each field is escaped so that a control character in the register cannot split or garble the
// listing, which shows one row a line.
std::string rowLine(const CompanyRow& r) {
    return std::string("  ") + RestoreText::kRowEmpresaId + EscapeControls(r.empresaId) + "  " +
           RestoreText::kRowYear + EscapeControls(r.anofis) + "  " + EscapeControls(r.nombre) +
           "  " + EscapeControls(r.archivo);
}

}  // namespace

CompanyMatch MatchCompany(const std::vector<CompanyRow>& rows, const std::string& codigo,
                          const std::string& empresaId) {
    // The code is compared exactly here, so spacing or case differences in the register make a row
    // not match.
    std::vector<CompanyRow> own;
    std::copy_if(rows.begin(), rows.end(), std::back_inserter(own),
                 [&codigo](const CompanyRow& r) { return r.codigo == codigo; });
    CompanyMatch match;
    const std::string shown = EscapeControls(codigo);
    if (own.empty()) {
        match.error = RestoreText::kUnknownCompany + shown;
        return match;
    }
    // EMPRESAID is looked up only among the code's own rows, so the EMPRESAID of another company's
    // row is reported as not found.
    if (!empresaId.empty()) {
        const auto chosen = std::find_if(own.begin(), own.end(), [&empresaId](const CompanyRow& r) {
            return r.empresaId == empresaId;
        });
        if (chosen == own.end()) {
            match.error = RestoreText::kNoSuchEmpresaId + EscapeControls(empresaId) +
                          RestoreText::kOfCompany + shown;
            for (const CompanyRow& r : own) {
                match.error += "\n" + rowLine(r);
            }
            return match;
        }
        match.row = *chosen;
        return match;
    }
    // Example: two rows for EMP1 give "the code EMP1 has 2 rows (fiscal years); choose one with
    // --empresa-id:" followed by one line for each row.
    if (own.size() > 1) {
        match.error = RestoreText::kCompanyHas + shown + " has " + std::to_string(own.size()) +
                      RestoreText::kFiscalYearsChoose;
        for (const CompanyRow& r : own) {
            match.error += "\n" + rowLine(r);
        }
        return match;
    }
    match.row = own.front();
    return match;
}

AtReading ReadAt(const std::string& text, const LocalDateTime& now) {
    AtReading reading;
    const std::string shown = EscapeControls(text);
    // yyyy-mm-dd HH:MM
    NameStamp at;
    // Example: "2024-05-03 14:30" reads as year 2024, month 5, day 3, 14:30. Any other length,
    // separator or a non-digit makes it unreadable.
    const bool shaped = text.size() == 16 && text[4] == '-' && text[7] == '-' && text[10] == ' ' &&
                        text[13] == ':' && digitsAt(text, 0, 4, at.year) &&
                        digitsAt(text, 5, 2, at.month) && digitsAt(text, 8, 2, at.day) &&
                        digitsAt(text, 11, 2, at.hour) && digitsAt(text, 14, 2, at.minute);
    // The day is checked against the real month, so "2023-02-29" is refused and "2024-02-29" is
    // accepted.
    if (!shaped || at.year < 1900 || at.month < 1 || at.month > 12 || at.day < 1 ||
        at.day > daysIn(at.year, at.month) || at.hour > 23 || at.minute > 59) {
        reading.error = RestoreText::kAtUnreadable + shown + RestoreText::kAtForm;
        return reading;
    }
    NameStamp current;
    current.year = now.year;
    current.month = now.month;
    current.day = now.day;
    current.hour = now.hour;
    current.minute = now.minute;
    // Only minutes are compared; `now`'s seconds are dropped, so a moment in the current minute is
    // not in the future.
    if (at.minuteKey() > current.minuteKey()) {
        reading.error = RestoreText::kAtFuture + shown + RestoreText::kAtNow + current.text() + ")";
        return reading;
    }
    reading.at = at;
    return reading;
}

std::optional<CompanyBackup> NewestAtOrBefore(const std::vector<CompanyBackup>& backups,
                                              const std::optional<NameStamp>& at) {
    // The list must be newest first: the first backup at or before `at` is returned, the first of
    // all without `at`, and none for an empty list.
    for (const CompanyBackup& b : backups) {
        if (!at || b.stamp.minuteKey() <= at->minuteKey()) {
            return b;
        }
    }
    return std::nullopt;
}

std::optional<NameStamp> CompanyBackupStamp(const std::string& fileName,
                                            const std::string& namePart) {
    // One file name can read more than one way; the first reading whose name part matches gives
    // the moment.
    for (const BackupNameReading& r : ReadBackupName(fileName)) {
        if (r.namePart == namePart) {
            return r.stamp;
        }
    }
    return std::nullopt;
}

std::string ProofRefusal(const std::string& backupFile, const std::optional<VerifyRecord>& record) {
    // Only a record that failed refuses. No record, or one that did not fail, gives "", which
    // means the backup is taken.
    if (!record || !record->failed()) {
        return {};
    }
    // The proof's time in seconds is read as local time and shown to the minute, as backup names
    // are.
    const LocalDateTime when =
        toLocal(std::chrono::system_clock::time_point(std::chrono::seconds(record->whenSeconds)));
    NameStamp at;
    at.year = when.year;
    at.month = when.month;
    at.day = when.day;
    at.hour = when.hour;
    at.minute = when.minute;
    const std::string shown = EscapeControls(backupFile);
    return RestoreText::kRefusedBackup + shown + RestoreText::kRefusedProof + at.text() +
           "): " + EscapeControls(record->detail) + RestoreText::kRefusedFile + shown +
           RestoreText::kRefusedAnyway;
}

// Only the five fields of the name's moment are copied; any other field of LocalDateTime keeps its
// default.
LocalDateTime LocalOf(const NameStamp& stamp) {
    LocalDateTime t;
    t.year = stamp.year;
    t.month = stamp.month;
    t.day = stamp.day;
    t.hour = stamp.hour;
    t.minute = stamp.minute;
    return t;
}

}  // namespace krv::RestoreChoice
