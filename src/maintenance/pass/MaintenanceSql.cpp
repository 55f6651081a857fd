#include "maintenance/pass/MaintenanceSql.h"

#include <charconv>
#include <stdexcept>

namespace krv::MaintenanceSql {

std::string ColumnProbe(const ScheduleColumn& column) {
    return std::string("SELECT ") + column.name + " FROM EMPRESAS";
}

std::string ColumnAddition(const ScheduleColumn& column) {
    return std::string("ALTER TABLE EMPRESAS ADD ") + column.name + " " + column.type;
}

namespace {

// One candidate branch of the due-company statement, for backup time column nn.
std::string candidates(const char* nn) {
    const std::string column = std::string("HORABACKUP") + nn;
    return "select EMPRESAID,CODIGO,NOMBRE,NIT,ANOFIS,ULTPERIODO,ARCHIVO,CONSOLIDA,RUTALOGO,"
           "REALIZABACKUP,FECHAULTBACKUP,HORAULTBACKUP,DIAMESBACKUP,IIF(trim(COALESCE(" +
           column + ",\":\"))=\":\",null, \"01/01/1900 \"||" + column +
           ") HORABACKUP from EMPRESAS where trim(COALESCE(" + column + ",\":\"))<>\":\"";
}

const char* const kNowMinute =
    "cast(\"01/01/1900 \" || cast((extract(hour from cast(\"Now\" as date))) as integer) || "
    "\":\" || cast(extract(minute from cast(\"Now\" as date)) as integer) as timestamp)";

void requireWholeNumber(const std::string& empresaId) {
    if (!IsWholeNumber(empresaId)) {
        throw std::invalid_argument("company key is not a whole number: " + empresaId);
    }
}

}  // namespace

std::string DueCompanies(const std::string& windowDays) {
    return "select ce.EMPRESAID,ce.CODIGO,ce.NOMBRE,ce.NIT,ce.ANOFIS,ce.ULTPERIODO,ce.ARCHIVO,"
           "ce.CONSOLIDA,ce.RUTALOGO,max(HORABACKUP) from (" +
           candidates("01") + " union all " + candidates("02") + " union all " + candidates("03") +
           ") ce where coalesce(REALIZABACKUP, \"N\") = \"S\" and    ((iif(FECHAULTBACKUP is null "
           "or HORAULTBACKUP is null,\"01/01/1900 01:00\",FECHAULTBACKUP||\" "
           "23:59\")<(cast(\"Now\" "
           "as date)-iif(DIAMESBACKUP=\"00\",1,31))) or       ((DIAMESBACKUP=\"00\" or "
           "(DIAMESBACKUP<>\"00\" and iif(cast(DIAMESBACKUP as integer)>=28 and "
           "cast((extract(month from cast(\"Now\" as date))) as integer)=2,27,cast(DIAMESBACKUP "
           "as integer))=cast((extract(day from cast(\"Now\" as date))) as integer))) and         "
           "(" +
           kNowMinute + "-" + windowDays + ")<=cast(ce.HORABACKUP as timestamp) and         " +
           kNowMinute +
           ">=cast(ce.HORABACKUP as timestamp))) group by ce.EMPRESAID,ce.CODIGO,ce.NOMBRE,"
           "ce.NIT,ce.ANOFIS,ce.ULTPERIODO,ce.ARCHIVO,ce.CONSOLIDA,ce.RUTALOGO";
}

std::string WindowDays(long long hours, long long minutes) {
    const double days = static_cast<double>(hours * 60 + minutes) / 1440.0;
    // General format with 15 significant digits drops trailing zeros; a window of at
    // least one minute and less than 10^15 days never takes an exponent.
    char text[64];
    const auto [end, error] =
        std::to_chars(text, text + sizeof text, days, std::chars_format::general, 15);
    return error == std::errc() ? std::string(text, end) : std::string("0");
}

std::string BackupStamp(const std::string& stampDate, const std::string& hhmm,
                        const std::string& empresaId) {
    requireWholeNumber(empresaId);
    return "UPDATE EMPRESAS SET FECHAULTBACKUP=\"" + stampDate + "\", HORAULTBACKUP=\"" +
           hhmm.substr(0, 2) + ":" + hhmm.substr(2, 2) + "\" WHERE EMPRESAID=" + empresaId;
}

std::string OperatorSelection(const std::string& anno) {
    return "SELECT EMPRESAID,CODIGO,NOMBRE,NIT,ANOFIS,ULTPERIODO,ARCHIVO,CONSOLIDA,RUTALOGO,"
           "HORARESTORE FROM EMPRESAS WHERE COALESCE(REALIZARESTORE,\"N\")=\"S\" OR ANOFIS=" +
           anno;
}

std::string WeekdaySelection(const std::string& dia, const std::string& hora) {
    std::string sql =
        "SELECT EMPRESAID,CODIGO,NOMBRE,NIT,ANOFIS,ULTPERIODO,ARCHIVO,CONSOLIDA,RUTALOGO,"
        "HORARESTORE FROM EMPRESAS WHERE COALESCE(REALIZARESTORE,\"N\")=\"S\" AND HORARESTORE IS "
        "NOT NULL AND       (";
    const char* const days[][2] = {
        {"LUNES", "RESTORELUNES"},         {"MARTES", "RESTOREMARTES"},
        {"MIERCOLES", "RESTOREMIERCOLES"}, {"JUEVES", "RESTOREJUEVES"},
        {"VIERNES", "RESTOREVIERNES"},     {"SABADO", "RESTORESABADO"},
        {"DOMINGO", "RESTOREDOMINGO"},
    };
    bool first = true;
    for (const auto& day : days) {
        if (!first) {
            sql += " OR       ";
        }
        first = false;
        sql += std::string("(\"") + dia + "\"=\"" + day[0] + "\" AND COALESCE(" + day[1] +
               ",\"N\")=\"S\")";
    }
    sql += ") AND  (cast(\"01/01/1900 " + hora +
           "\" as timestamp)-0.020833)<=cast(\"01/01/1900 \"||HORARESTORE as timestamp)  AND  "
           "(cast(\"01/01/1900 " +
           hora + "\" as timestamp))>=cast(\"01/01/1900 \"||HORARESTORE as timestamp) ";
    return sql;
}

std::string RestoreStamp(const std::string& stampDate, const std::string& hhmm,
                         const std::string& empresaId) {
    requireWholeNumber(empresaId);
    return "UPDATE EMPRESAS SET FECHAULTRESTORE=\"" + stampDate + "\", HORAULTRESTORE=\"" +
           hhmm.substr(0, 2) + ":" + hhmm.substr(2, 2) + "\" WHERE EMPRESAID=" + empresaId;
}

bool IsWholeNumber(const std::string& text) {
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
