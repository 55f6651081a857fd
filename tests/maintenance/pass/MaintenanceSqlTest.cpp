// The statements as they are sent.
#include "maintenance/pass/MaintenanceSql.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/RegisterSql.h"
#include "support/SqlScript.h"

namespace krv {
namespace {

using namespace MaintenanceSql;

// ColumnProbe selects the column so its presence can be tested; ColumnAddition adds it with its
// declared type. Entry 16 is HORARESTORE CHAR(13), and the last entry is HORAULTRESTORE
// VARCHAR(13).
TEST(MaintenanceSql, ColumnStatements) {
    EXPECT_EQ(ColumnProbe(kScheduleColumns.front()), "SELECT REALIZABACKUP FROM EMPRESAS");
    EXPECT_EQ(ColumnAddition(kScheduleColumns.front()),
              "ALTER TABLE EMPRESAS ADD REALIZABACKUP CHAR(1)");
    EXPECT_EQ(ColumnAddition(kScheduleColumns[16]),
              "ALTER TABLE EMPRESAS ADD HORARESTORE CHAR(13)");
    EXPECT_EQ(ColumnAddition(kScheduleColumns.back()),
              "ALTER TABLE EMPRESAS ADD HORAULTRESTORE VARCHAR(13)");
}

// The register of the scripts and benchmarks (scripts/sql/) gets the schedule columns
// the program adds, in its order and with its types; without them, EMPRESAS as the
// accounting system makes it has none.
TEST(MaintenanceSql, ScriptsRegisterHasTheProgramsScheduleColumns) {
    // The additions are built in kScheduleColumns order, so reordering the list or changing a type
    // makes the register script differ.
    std::vector<std::string> added;
    for (const ScheduleColumn& column : kScheduleColumns) {
        added.push_back(ColumnAddition(column));
    }
    EXPECT_EQ(test::SqlStatements(test::kEmpresasScheduleSql), added);

    // The create script must hold exactly one statement that names none of the schedule columns,
    // since they come only from the additions.
    const std::vector<std::string> created = test::SqlStatements(test::kEmpresasSql);
    ASSERT_EQ(created.size(), 1u);
    EXPECT_EQ(created[0].rfind("CREATE TABLE EMPRESAS (", 0), 0u) << created[0];
    for (const ScheduleColumn& column : kScheduleColumns) {
        EXPECT_EQ(created[0].find(column.name), std::string::npos) << column.name;
    }
}

// The due-company statement names the companies the window took (Schedule.h) by their
// keys, which are whole numbers and nothing else; Firebird takes at most 1500 in a list.
TEST(MaintenanceSql, DueCompanyStatementExactly) {
    // Keys go into the IN list verbatim and in the order given, and a negative key is accepted.
    EXPECT_EQ(
        DueCompanies({"3", "17", "-2"}),
        R"(SELECT EMPRESAID,CODIGO,NOMBRE,NIT,ANOFIS,ULTPERIODO,ARCHIVO,CONSOLIDA,RUTALOGO FROM EMPRESAS WHERE (EMPRESAID IN (3,17,-2)) ORDER BY EMPRESAID)");
    EXPECT_EQ(
        std::string(kBackupCandidates),
        R"(SELECT EMPRESAID, CODIGO, NOMBRE, DIAMESBACKUP, HORABACKUP01, HORABACKUP02, HORABACKUP03, IIF(IIF(FECHAULTBACKUP IS NULL OR HORAULTBACKUP IS NULL, "01/01/1900 01:00", FECHAULTBACKUP || " 23:59") < (CAST("Now" AS DATE) - IIF(DIAMESBACKUP = "00", 1, 31)), "S", "N") VENCIDA FROM EMPRESAS WHERE COALESCE(REALIZABACKUP, "N") = "S" ORDER BY EMPRESAID)");
    // With 2001 keys, the statement is split into IN lists of at most 1000, joined by OR inside
    // one outer pair of parentheses: 1 to 1000, then 1001 to 2000, then 2001 alone.
    std::vector<std::string> many;
    for (int i = 1; i <= 2001; ++i) {
        many.push_back(std::to_string(i));
    }
    const std::string sql = DueCompanies(many);
    EXPECT_NE(sql.find(",1000) OR EMPRESAID IN (1001,"), std::string::npos);
    EXPECT_NE(sql.find(",2000) OR EMPRESAID IN (2001)) ORDER BY"), std::string::npos);
    // Empty, spaced, parenthesised and hexadecimal keys all throw in both builders, so none of
    // them reaches the SQL text; an empty list throws as well.
    for (const char* bad : {"", "1 OR 1=1", "1)", "0x10"}) {
        EXPECT_THROW(DueCompanies({"1", bad}), std::invalid_argument) << bad;
        EXPECT_THROW(WeekdaySelection({bad}), std::invalid_argument) << bad;
    }
    EXPECT_THROW(DueCompanies({}), std::invalid_argument);
}

// Only rows where REALIZABACKUP is null or empty are given the default schedule. The fiscal year
// compared with the server's current year decides the second hour and DIAMESBACKUP.
TEST(MaintenanceSql, DefaultScheduleExactly) {
    EXPECT_EQ(
        std::string(kDefaultSchedule),
        R"(UPDATE EMPRESAS SET REALIZABACKUP="S", SOLOBACKUPMENSUAL=IIF(ANOFIS=cast((extract(YEAR from cast("Now" as date))) as VARCHAR(4)),"N","S"), HORABACKUP01="12:45", HORABACKUP02=IIF(ANOFIS=cast((extract(YEAR from cast("Now" as date))) as VARCHAR(4)),"20:00",NULL), DIAMESBACKUP=IIF(ANOFIS=cast((extract(YEAR from cast("Now" as date))) as VARCHAR(4)),"00","01")  WHERE (REALIZABACKUP IS NULL) OR (REALIZABACKUP = "") )");
}

// The year passed to OperatorSelection appears unquoted, as ANOFIS=2024.
TEST(MaintenanceSql, CycleStatementsExactly) {
    EXPECT_EQ(
        std::string(kServerClockQuery),
        R"(SELECT EXTRACT(YEAR FROM CAST("Now" AS DATE)) ANNO, EXTRACT(MONTH FROM CAST("Now" AS DATE)) MES, EXTRACT(DAY FROM CAST("Now" AS DATE)) DIA, EXTRACT(HOUR FROM CAST("Now" AS DATE)) HORA, EXTRACT(MINUTE FROM CAST("Now" AS DATE)) MINUTO FROM RDB$DATABASE)");
    EXPECT_EQ(
        OperatorSelection("2024"),
        R"(SELECT EMPRESAID,CODIGO,NOMBRE,NIT,ANOFIS,ULTPERIODO,ARCHIVO,CONSOLIDA,RUTALOGO,HORARESTORE FROM EMPRESAS WHERE COALESCE(REALIZARESTORE,"N")="S" OR ANOFIS=2024)");
    EXPECT_EQ(
        std::string(kRebuildCandidates),
        R"(SELECT EMPRESAID, CODIGO, NOMBRE, HORARESTORE, RESTOREDOMINGO, RESTORELUNES, RESTOREMARTES, RESTOREMIERCOLES, RESTOREJUEVES, RESTOREVIERNES, RESTORESABADO FROM EMPRESAS WHERE COALESCE(REALIZARESTORE,"N")="S" AND HORARESTORE IS NOT NULL ORDER BY EMPRESAID)");
    EXPECT_EQ(
        WeekdaySelection({"4", "9"}),
        R"(SELECT EMPRESAID,CODIGO,NOMBRE,NIT,ANOFIS,ULTPERIODO,ARCHIVO,CONSOLIDA,RUTALOGO,HORARESTORE FROM EMPRESAS WHERE (EMPRESAID IN (4,9)) ORDER BY EMPRESAID)");
}

// The time "0206" is written as "02:06". The key must pass IsWholeNumber, so a lone minus sign, a
// leading space, a decimal or a hexadecimal value throws, while "-3" is accepted.
TEST(MaintenanceSql, StampsTakeOnlyWholeNumberKeys) {
    EXPECT_EQ(
        BackupStamp("01/31/2024", "0206", "17"),
        R"(UPDATE EMPRESAS SET FECHAULTBACKUP="01/31/2024", HORAULTBACKUP="02:06" WHERE EMPRESAID=17)");
    EXPECT_EQ(
        RestoreStamp("01/02/2024", "0206", "5"),
        R"(UPDATE EMPRESAS SET FECHAULTRESTORE="01/02/2024", HORAULTRESTORE="02:06" WHERE EMPRESAID=5)");
    for (const char* bad : {"", "-", "1 OR 1=1", "1;", "0x10", "1.5", " 1"}) {
        EXPECT_FALSE(IsWholeNumber(bad)) << bad;
        EXPECT_THROW(BackupStamp("01/31/2024", "0206", bad), std::invalid_argument) << bad;
    }
    EXPECT_TRUE(IsWholeNumber("-3"));
}

}  // namespace
}  // namespace krv
