// Every SQL statement that the passes send to the admin database (SQL dialect 1: text
// literals in double quotes), exactly as they are sent, with the places where values
// go. Values are put in only by the functions of MaintenanceSql.cpp.
#pragma once

#include <array>
#include <string>

namespace krv {

struct ScheduleColumn {
    const char* name;
    const char* type;
};

namespace MaintenanceSql {

// The schedule columns added to EMPRESAS, in the order they are probed and added.
inline constexpr std::array<ScheduleColumn, 19> kScheduleColumns{{
    {"REALIZABACKUP", "CHAR(1)"},      {"HORABACKUP01", "VARCHAR(13)"},
    {"HORABACKUP02", "VARCHAR(13)"},   {"HORABACKUP03", "VARCHAR(13)"},
    {"FECHAULTBACKUP", "TIMESTAMP"},   {"HORAULTBACKUP", "VARCHAR(13)"},
    {"SOLOBACKUPMENSUAL", "CHAR(1)"},  {"DIAMESBACKUP", "VARCHAR(2)"},
    {"REALIZARESTORE", "CHAR(1)"},     {"RESTORELUNES", "CHAR(1)"},
    {"RESTOREMARTES", "CHAR(1)"},      {"RESTOREMIERCOLES", "CHAR(1)"},
    {"RESTOREJUEVES", "CHAR(1)"},      {"RESTOREVIERNES", "CHAR(1)"},
    {"RESTORESABADO", "CHAR(1)"},      {"RESTOREDOMINGO", "CHAR(1)"},
    {"HORARESTORE", "CHAR(13)"},       {"FECHAULTRESTORE", "TIMESTAMP"},
    {"HORAULTRESTORE", "VARCHAR(13)"},
}};

// "SELECT {column} FROM EMPRESAS"
std::string ColumnProbe(const ScheduleColumn& column);
// "ALTER TABLE EMPRESAS ADD {column} {type}"
std::string ColumnAddition(const ScheduleColumn& column);

inline constexpr const char* kDefaultSchedule =
    "UPDATE EMPRESAS SET REALIZABACKUP=\"S\", "
    "SOLOBACKUPMENSUAL=IIF(ANOFIS=cast((extract(YEAR from cast(\"Now\" as date))) as "
    "VARCHAR(4)),\"N\",\"S\"), HORABACKUP01=\"12:45\", "
    "HORABACKUP02=IIF(ANOFIS=cast((extract(YEAR from cast(\"Now\" as date))) as "
    "VARCHAR(4)),\"20:00\",NULL), DIAMESBACKUP=IIF(ANOFIS=cast((extract(YEAR from "
    "cast(\"Now\" as date))) as VARCHAR(4)),\"00\",\"01\")  WHERE (REALIZABACKUP IS NULL) OR "
    "(REALIZABACKUP = \"\") ";

// The due-company statement with the window in days put in.
std::string DueCompanies(const std::string& windowDays);

// The window in days, (hours * 60 + minutes) / 1440, in general number format: at most
// 15 significant digits, no exponent, no trailing zeros, a period whatever the locale.
std::string WindowDays(long long hours, long long minutes);

// The last-backup stamp. The company key must be a whole number (see IsWholeNumber).
std::string BackupStamp(const std::string& stampDate, const std::string& hhmm,
                        const std::string& empresaId);

// The database paths of the register, against which a journal found at start-up is
// checked.
inline constexpr const char* kRegisterDatabasePaths = "SELECT ARCHIVO FROM EMPRESAS";
// The admin database's file as its server names it, whatever RUTABD calls it (a path, a
// link, an alias of the server's databases.conf): no rebuild may take it.
inline constexpr const char* kAdminDatabaseFileQuery = "SELECT MON$DATABASE_NAME FROM MON$DATABASE";
inline constexpr const char* kClockQuery =
    " SELECT DECODE(EXTRACT(WEEKDAY FROM (SELECT CAST(\"Now\" AS Date) actual from "
    "RDB$DATABASE)),0,\"DOMINGO\",1,\"LUNES\",2,\"MARTES\",3,\"MIERCOLES\",4,\"JUEVES\",5,"
    "\"VIERNES\",6,\"SABADO\") DIA, cast((extract(hour from cast(\"Now\" as date))) as integer) "
    "||\":\"|| cast(extract(minute from cast(\"Now\" as date)) as integer) HORA,  "
    "cast((extract(year from cast(\"Now\" as date))) as integer) ANNO  FROM RDB$DATABASE ";

// The operator's selection with the server's year put in.
std::string OperatorSelection(const std::string& anno);
// The weekday selection with the server's weekday name and hour:minute put in.
std::string WeekdaySelection(const std::string& dia, const std::string& hora);
// The last-cycle stamp. The company key must be a whole number (see IsWholeNumber).
std::string RestoreStamp(const std::string& stampDate, const std::string& hhmm,
                         const std::string& empresaId);

// True for an optional minus sign followed by one or more decimal digits: the only
// company keys that are written into a statement.
bool IsWholeNumber(const std::string& text);

// The retention pass's statement: each database, its last successful rebuild and its last
// backup stamped as done.
inline constexpr const char* kRetentionQuery =
    "SELECT ARCHIVO, FECHAULTRESTORE, HORAULTRESTORE, FECHAULTBACKUP, HORAULTBACKUP FROM "
    "EMPRESAS";

// The check's statements (RegisterCheck.h). Each company's stamps, whether its backup is
// overdue (the server's clock, the overdue rule of the backup pass), its database and
// whether it is backed up at all:
inline constexpr const char* kRegisterCheckQuery =
    "SELECT CODIGO, NOMBRE, FECHAULTBACKUP, HORAULTBACKUP, FECHAULTRESTORE, HORAULTRESTORE, "
    "IIF(IIF(FECHAULTBACKUP IS NULL OR HORAULTBACKUP IS NULL, \"01/01/1900 01:00\", "
    "FECHAULTBACKUP || \" 23:59\") < (CAST(\"Now\" AS DATE) - IIF(DIAMESBACKUP = \"00\", 1, 31)), "
    "\"S\", \"N\") VENCIDA, ARCHIVO, COALESCE(REALIZABACKUP, \"N\"), CAST(\"Now\" AS DATE), "
    "EMPRESAID FROM EMPRESAS ORDER BY EMPRESAID";
// How many of the schedule columns the check reads EMPRESAS has.
inline constexpr const char* kScheduleColumnsQuery =
    "SELECT COUNT(*) FROM RDB$RELATION_FIELDS WHERE RDB$RELATION_NAME = 'EMPRESAS' AND "
    "RDB$FIELD_NAME IN ('REALIZABACKUP', 'DIAMESBACKUP', 'FECHAULTBACKUP', 'HORAULTBACKUP', "
    "'FECHAULTRESTORE', 'HORAULTRESTORE')";
// Every company of the register, for the proofs of their newest backups.
inline constexpr const char* kVerifyCompaniesQuery =
    "SELECT EMPRESAID, CODIGO, NOMBRE, ARCHIVO FROM EMPRESAS ORDER BY EMPRESAID";

inline constexpr const char* kEmpresasQuery =
    "SELECT COUNT(*) FROM RDB$RELATIONS WHERE RDB$RELATION_NAME = 'EMPRESAS'";

}  // namespace MaintenanceSql
}  // namespace krv
