/*
 * Builds the SQL statements that need values put in. Each company key is checked with
 * IsWholeNumber before it is joined into the text, so only an optional minus sign and digits reach
 * the statement through a key. A key list becomes one or more IN lists joined by OR, shared by the
 * due-company and weekday selections. The stamp statements turn "HHmm" into "HH:mm" inside
 * dialect-1 double-quoted literals.
 */
#include "maintenance/pass/MaintenanceSql.h"

#include <stdexcept>

namespace krv::MaintenanceSql {

std::string ColumnProbe(const ScheduleColumn& column) {
    return std::string("SELECT ") + column.name + " FROM EMPRESAS";
}

std::string ColumnAddition(const ScheduleColumn& column) {
    return std::string("ALTER TABLE EMPRESAS ADD ") + column.name + " " + column.type;
}

namespace {

void requireWholeNumber(const std::string& empresaId) {
    if (!IsWholeNumber(empresaId)) {
        throw std::invalid_argument("company key is not a whole number: " + empresaId);
    }
}

// "EMPRESAID IN (1,2,3)": a key that is not a whole number is refused; a thousand keys a
// list, Firebird's lists holding no more than 1500.
std::string keysCondition(const std::vector<std::string>& empresaIds) {
    // An empty list would leave no valid condition, so it throws invalid_argument instead.
    if (empresaIds.empty()) {
        throw std::invalid_argument("no company key");
    }
    std::string condition;
    for (std::size_t i = 0; i < empresaIds.size(); ++i) {
        // A bad key throws in the middle of building, so no partial statement is ever returned.
        requireWholeNumber(empresaIds[i]);
        // A new IN list starts every 1000 keys. For example, 1001 keys give "(EMPRESAID IN
        // (k0,...,k999) OR EMPRESAID IN (k1000))".
        if (i % 1000 == 0) {
            condition += i == 0 ? "(EMPRESAID IN (" : ") OR EMPRESAID IN (";
        } else {
            condition += ",";
        }
        condition += empresaIds[i];
    }
    return condition + "))";
}

}  // namespace

std::string DueCompanies(const std::vector<std::string>& empresaIds) {
    return "SELECT EMPRESAID,CODIGO,NOMBRE,NIT,ANOFIS,ULTPERIODO,ARCHIVO,CONSOLIDA,RUTALOGO FROM "
           "EMPRESAS WHERE " +
           keysCondition(empresaIds) + " ORDER BY EMPRESAID";
}

std::string BackupStamp(const std::string& stampDate, const std::string& hhmm,
                        const std::string& empresaId) {
    requireWholeNumber(empresaId);
    // For example, hhmm "1430" is written as HORAULTBACKUP="14:30".
    return "UPDATE EMPRESAS SET FECHAULTBACKUP=\"" + stampDate + "\", HORAULTBACKUP=\"" +
           hhmm.substr(0, 2) + ":" + hhmm.substr(2, 2) + "\" WHERE EMPRESAID=" + empresaId;
}

std::string OperatorSelection(const std::string& anno) {
    // `anno` is put into the statement as it stands, without the whole-number check.
    return "SELECT EMPRESAID,CODIGO,NOMBRE,NIT,ANOFIS,ULTPERIODO,ARCHIVO,CONSOLIDA,RUTALOGO,"
           "HORARESTORE FROM EMPRESAS WHERE COALESCE(REALIZARESTORE,\"N\")=\"S\" OR ANOFIS=" +
           anno;
}

std::string WeekdaySelection(const std::vector<std::string>& empresaIds) {
    return "SELECT EMPRESAID,CODIGO,NOMBRE,NIT,ANOFIS,ULTPERIODO,ARCHIVO,CONSOLIDA,RUTALOGO,"
           "HORARESTORE FROM EMPRESAS WHERE " +
           keysCondition(empresaIds) + " ORDER BY EMPRESAID";
}

std::string RestoreStamp(const std::string& stampDate, const std::string& hhmm,
                         const std::string& empresaId) {
    requireWholeNumber(empresaId);
    return "UPDATE EMPRESAS SET FECHAULTRESTORE=\"" + stampDate + "\", HORAULTRESTORE=\"" +
           hhmm.substr(0, 2) + ":" + hhmm.substr(2, 2) + "\" WHERE EMPRESAID=" + empresaId;
}

bool IsWholeNumber(const std::string& text) {
    // "" and "-" are false, "-12" is true, and "+3" and "1.0" are false.
    std::size_t i = (!text.empty() && text[0] == '-') ? 1 : 0;
    if (i == text.size()) {
        return false;
    }
    for (; i < text.size(); ++i) {
        if (text[i] < '0' || text[i] > '9') {
            return false;
        }
    }
    return true;
}

}  // namespace krv::MaintenanceSql
