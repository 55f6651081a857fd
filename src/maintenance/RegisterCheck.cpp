/*
 * Builds the monitoring report on the company register and returns it with a status of 0, 1 or 2.
 * CheckRegister first looks for a pending journal that no other running instance holds, and
 * reports it as critical without reading the register. Otherwise it reads every company with
 * backups enabled through kRegisterCheckQuery and turns each row into a CompanyBackupState.
 * FormatRegisterCheck then gives status 0 or 1 with a summary line and one line per company.
 * AddOffsiteCheck adds the off-site state to that same result, and a register that cannot be read
 * is also critical.
 */
#include "maintenance/RegisterCheck.h"

#include "app/InstallationLock.h"
#include "app/LogEscape.h"
#include "maintenance/OffsiteCheck.h"

namespace krv {

// VENCIDA is "S" when the last backup day, taken as ending at 23:59, is older than now minus 1 day
// (DIAMESBACKUP "00") or minus 31 days otherwise. A null date or time compares as a moment in
// 1900, so that company is always overdue. Columns are read by position 0 to 7 below, so their
// order here must stay.
const char* const kRegisterCheckQuery =
    "SELECT CODIGO, NOMBRE, FECHAULTBACKUP, HORAULTBACKUP, FECHAULTRESTORE, HORAULTRESTORE, "
    "IIF(IIF(FECHAULTBACKUP IS NULL OR HORAULTBACKUP IS NULL, \"01/01/1900 01:00\", "
    "FECHAULTBACKUP || \" 23:59\") < (CAST(\"Now\" AS DATE) - IIF(DIAMESBACKUP = \"00\", 1, 31)), "
    "\"S\", \"N\") VENCIDA, EMPRESAID FROM EMPRESAS WHERE COALESCE(REALIZABACKUP, \"N\") = \"S\" "
    "ORDER BY EMPRESAID";

namespace {

// Trims spaces only, not tabs; text of nothing but spaces gives an empty string.
std::string trimmed(const std::string& text) {
    const std::size_t begin = text.find_first_not_of(' ');
    const std::size_t end = text.find_last_not_of(' ');
    return begin == std::string::npos ? std::string() : text.substr(begin, end - begin + 1);
}

// "2024-05-03 00:00:00.0000" and "14:30" as "2024-05-03 14:30"; empty for never.
std::string moment(const FieldValue& date, const FieldValue& time) {
    if (date.IsNull()) {
        return {};
    }
    // Keeps only the first ten characters of the date, dropping any time and fraction the server
    // adds to it.
    std::string text = date.AsString().substr(0, 10);
    if (!time.IsNull()) {
        text += " " + trimmed(time.AsString());
    }
    return text;
}

// One line, whatever the server's message holds.
std::string oneLine(std::string text) {
    // Each CR and LF becomes one space, so "a\r\nb" gives "a  b"; the report's lines stay one per
    // entry.
    for (char& c : text) {
        if (c == '\r' || c == '\n') {
            c = ' ';
        }
    }
    return text;
}

}  // namespace

// The summary counts all companies given, overdue or not. Overdue ones are also joined as "code
// name" separated by ", ". Every company gets its own detail line after the summary.
RegisterCheckResult FormatRegisterCheck(const std::vector<CompanyBackupState>& companies) {
    std::string overdue;
    int overdueCount = 0;
    std::string details;
    for (const CompanyBackupState& c : companies) {
        if (c.overdue) {
            ++overdueCount;
            overdue += (overdue.empty() ? "" : ", ") + c.codigo + " " + c.nombre;
        }
        details += c.codigo + " " + c.nombre + ": last backup " +
                   (c.lastBackup.empty() ? "never" : c.lastBackup) + ", last rebuild " +
                   (c.lastRebuild.empty() ? "never" : c.lastRebuild) +
                   (c.overdue ? ", OVERDUE" : ", ok") + "\n";
    }
    RegisterCheckResult result;
    const std::string count = std::to_string(companies.size());
    // For example, 2 overdue of 5 gives status 1 and "KRVBACKUP WARNING - 2 of 5 companies with
    // backups overdue: ...". None overdue, including an empty register, gives status 0.
    if (overdueCount == 0) {
        result.status = 0;
        result.report = "KRVBACKUP OK - " + count + " companies with backups, none overdue\n";
    } else {
        result.status = 1;
        result.report = "KRVBACKUP WARNING - " + std::to_string(overdueCount) + " of " + count +
                        " companies with backups overdue: " + overdue + "\n";
    }
    result.report += details;
    return result;
}

RegisterCheckResult CheckRegister(TDatosLic& datos) {
    // A journal that no running instance is working on: a rebuild that was cut short and
    // not put right. Rebuilds are refused until an operator resolves it.
    if (const std::optional<JournalEntry> pending = datos.PendingJournal();
        pending && !InstallationLock::HeldByAnother(datos.InstallationLockPath())) {
        RegisterCheckResult result;
        result.status = 2;
        result.report = "KRVBACKUP CRITICAL - an interrupted rebuild is not put right: " +
                        oneLine(pending->databasePath) + " (journal " +
                        oneLine(datos.JournalPath()) + ")\n";
        return result;
    }
    std::vector<CompanyBackupState> companies;
    try {
        const RowSet rows = datos.ConsultarRegistro(kRegisterCheckQuery);
        for (const auto& row : rows.rows) {
            CompanyBackupState c;
            // row.at throws on a row shorter than eight columns, and the catch below turns that
            // into a critical report.
            c.codigo = EscapeControls(trimmed(row.at(0).AsString()));
            c.nombre = EscapeControls(trimmed(row.at(1).AsString()));
            c.lastBackup = moment(row.at(2), row.at(3));
            c.lastRebuild = moment(row.at(4), row.at(5));
            // Only exactly "S" counts as overdue; any other value reads as ok.
            c.overdue = row.at(6).AsString() == "S";
            c.empresaId = EscapeControls(trimmed(row.at(7).AsString()));
            companies.push_back(c);
        }
    } catch (const std::exception& e) {
        RegisterCheckResult result;
        result.status = 2;
        result.report =
            "KRVBACKUP CRITICAL - cannot read the company register: " + oneLine(e.what()) + "\n";
        return result;
    }
    // The off-site check gets the companies with their empresaId, the key the off-site state file
    // is written under.
    RegisterCheckResult result = FormatRegisterCheck(companies);
    AddOffsiteCheck(result, companies, datos.OffsiteStatePath());
    return result;
}

}  // namespace krv
