// Every SQL statement that the passes send to the admin database (SQL dialect 1: text
// literals in double quotes), exactly as they are sent, with the places where values
// go. Values are put in only by the functions of MaintenanceSql.cpp.
#pragma once

#include <array>
#include <string>
#include <vector>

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

// The database server's clock, to the minute: the end of a selection's window
// (Schedule.h), and the year of the operator's selection.
inline constexpr const char* kServerClockQuery =
    "SELECT EXTRACT(YEAR FROM CAST(\"Now\" AS DATE)) ANNO, EXTRACT(MONTH FROM CAST(\"Now\" AS "
    "DATE)) MES, EXTRACT(DAY FROM CAST(\"Now\" AS DATE)) DIA, EXTRACT(HOUR FROM CAST(\"Now\" AS "
    "DATE)) HORA, EXTRACT(MINUTE FROM CAST(\"Now\" AS DATE)) MINUTO FROM RDB$DATABASE";

// The companies backed up on a schedule, with what decides whether one is due in a window
// (Schedule::BackupDue): the day-of-month rule, the three times, and whether the last
// backup is older than the overdue rule (a day, or 31 days for a monthly one; never
// backed up: overdue), on the server's clock.
inline constexpr const char* kBackupCandidates =
    "SELECT EMPRESAID, CODIGO, NOMBRE, DIAMESBACKUP, HORABACKUP01, HORABACKUP02, HORABACKUP03, "
    "IIF(IIF(FECHAULTBACKUP IS NULL OR HORAULTBACKUP IS NULL, \"01/01/1900 01:00\", "
    "FECHAULTBACKUP || \" 23:59\") < (CAST(\"Now\" AS DATE) - IIF(DIAMESBACKUP = \"00\", 1, 31)), "
    "\"S\", \"N\") VENCIDA FROM EMPRESAS WHERE COALESCE(REALIZABACKUP, \"N\") = \"S\" ORDER BY "
    "EMPRESAID";

// The due-company statement: the companies of the keys, which must be whole numbers (see
// IsWholeNumber), in the order of their keys. At least one key.
std::string DueCompanies(const std::vector<std::string>& empresaIds);

// The last-backup stamp. The company key must be a whole number (see IsWholeNumber).
std::string BackupStamp(const std::string& stampDate, const std::string& hhmm,
                        const std::string& empresaId);

// The database paths of the register, against which a journal found at start-up is
// checked.
inline constexpr const char* kRegisterDatabasePaths = "SELECT ARCHIVO FROM EMPRESAS";
// The admin database's file as its server names it, whatever RUTABD calls it (a path, a
// link, an alias of the server's databases.conf): no rebuild may take it.
inline constexpr const char* kAdminDatabaseFileQuery = "SELECT MON$DATABASE_NAME FROM MON$DATABASE";
// The operator's selection with the server's year put in.
std::string OperatorSelection(const std::string& anno);
// The companies rebuilt on a schedule, with what decides whether one is due in a window
// (Schedule::RebuildMoment): its time and its weekdays, Sunday first.
inline constexpr const char* kRebuildCandidates =
    "SELECT EMPRESAID, CODIGO, NOMBRE, HORARESTORE, RESTOREDOMINGO, RESTORELUNES, RESTOREMARTES, "
    "RESTOREMIERCOLES, RESTOREJUEVES, RESTOREVIERNES, RESTORESABADO FROM EMPRESAS WHERE "
    "COALESCE(REALIZARESTORE,\"N\")=\"S\" AND HORARESTORE IS NOT NULL ORDER BY EMPRESAID";
// The weekday selection: the companies of the keys, which must be whole numbers, in the
// order of their keys. At least one key.
std::string WeekdaySelection(const std::vector<std::string>& empresaIds);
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

// The list of the backups (`--list`): each company, in the register's order (its key).
inline constexpr const char* kListQuery =
    "SELECT EMPRESAID, CODIGO, NOMBRE, ANOFIS, ARCHIVO FROM EMPRESAS ORDER BY EMPRESAID";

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

// The views of a restored copy: the server's output names them among the tables, but
// they hold no records of their own, so the proof leaves them out.
inline constexpr const char* kViewsQuery =
    "SELECT TRIM(RDB$RELATION_NAME) FROM RDB$RELATIONS WHERE RDB$VIEW_BLR IS NOT NULL AND "
    "COALESCE(RDB$SYSTEM_FLAG, 0) = 0";

inline constexpr const char* kEmpresasQuery =
    "SELECT COUNT(*) FROM RDB$RELATIONS WHERE RDB$RELATION_NAME = 'EMPRESAS'";

}  // namespace MaintenanceSql
}  // namespace krv
