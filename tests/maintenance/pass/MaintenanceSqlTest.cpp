// The statements as they are sent.
#include "maintenance/pass/MaintenanceSql.h"

#include <gtest/gtest.h>

#include <clocale>
#include <string>
#include <vector>

#include "support/RegisterSql.h"
#include "support/SqlScript.h"

namespace krv {
namespace {

using namespace MaintenanceSql;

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
    std::vector<std::string> added;
    for (const ScheduleColumn& column : kScheduleColumns) {
        added.push_back(ColumnAddition(column));
    }
    EXPECT_EQ(test::SqlStatements(test::kEmpresasScheduleSql), added);

    const std::vector<std::string> created = test::SqlStatements(test::kEmpresasSql);
    ASSERT_EQ(created.size(), 1u);
    EXPECT_EQ(created[0].rfind("CREATE TABLE EMPRESAS (", 0), 0u) << created[0];
    for (const ScheduleColumn& column : kScheduleColumns) {
        EXPECT_EQ(created[0].find(column.name), std::string::npos) << column.name;
    }
}

TEST(MaintenanceSql, WindowInGeneralNumberFormatWhateverTheLocale) {
    ASSERT_NE(std::setlocale(LC_NUMERIC, "de_DE.UTF-8"), nullptr);
    EXPECT_EQ(WindowDays(0, 30), "0.0208333333333333");
    EXPECT_EQ(WindowDays(12, 0), "0.5");
    EXPECT_EQ(WindowDays(24, 0), "1");
    EXPECT_EQ(WindowDays(0, 1), "0.000694444444444444");
    std::setlocale(LC_NUMERIC, "C");
}

TEST(MaintenanceSql, DueCompanyStatementExactly) {
    const std::string expected =
        R"(select ce.EMPRESAID,ce.CODIGO,ce.NOMBRE,ce.NIT,ce.ANOFIS,ce.ULTPERIODO,ce.ARCHIVO,ce.CONSOLIDA,ce.RUTALOGO,max(HORABACKUP) from (select EMPRESAID,CODIGO,NOMBRE,NIT,ANOFIS,ULTPERIODO,ARCHIVO,CONSOLIDA,RUTALOGO,REALIZABACKUP,FECHAULTBACKUP,HORAULTBACKUP,DIAMESBACKUP,IIF(trim(COALESCE(HORABACKUP01,":"))=":",null, "01/01/1900 "||HORABACKUP01) HORABACKUP from EMPRESAS where trim(COALESCE(HORABACKUP01,":"))<>":" union all select EMPRESAID,CODIGO,NOMBRE,NIT,ANOFIS,ULTPERIODO,ARCHIVO,CONSOLIDA,RUTALOGO,REALIZABACKUP,FECHAULTBACKUP,HORAULTBACKUP,DIAMESBACKUP,IIF(trim(COALESCE(HORABACKUP02,":"))=":",null, "01/01/1900 "||HORABACKUP02) HORABACKUP from EMPRESAS where trim(COALESCE(HORABACKUP02,":"))<>":" union all select EMPRESAID,CODIGO,NOMBRE,NIT,ANOFIS,ULTPERIODO,ARCHIVO,CONSOLIDA,RUTALOGO,REALIZABACKUP,FECHAULTBACKUP,HORAULTBACKUP,DIAMESBACKUP,IIF(trim(COALESCE(HORABACKUP03,":"))=":",null, "01/01/1900 "||HORABACKUP03) HORABACKUP from EMPRESAS where trim(COALESCE(HORABACKUP03,":"))<>":") ce where coalesce(REALIZABACKUP, "N") = "S" and    ((iif(FECHAULTBACKUP is null or HORAULTBACKUP is null,"01/01/1900 01:00",FECHAULTBACKUP||" 23:59")<(cast("Now" as date)-iif(DIAMESBACKUP="00",1,31))) or       ((DIAMESBACKUP="00" or (DIAMESBACKUP<>"00" and iif(cast(DIAMESBACKUP as integer)>=28 and cast((extract(month from cast("Now" as date))) as integer)=2,27,cast(DIAMESBACKUP as integer))=cast((extract(day from cast("Now" as date))) as integer))) and         (cast("01/01/1900 " || cast((extract(hour from cast("Now" as date))) as integer) || ":" || cast(extract(minute from cast("Now" as date)) as integer) as timestamp)-0.0208333333333333)<=cast(ce.HORABACKUP as timestamp) and         cast("01/01/1900 " || cast((extract(hour from cast("Now" as date))) as integer) || ":" || cast(extract(minute from cast("Now" as date)) as integer) as timestamp)>=cast(ce.HORABACKUP as timestamp))) group by ce.EMPRESAID,ce.CODIGO,ce.NOMBRE,ce.NIT,ce.ANOFIS,ce.ULTPERIODO,ce.ARCHIVO,ce.CONSOLIDA,ce.RUTALOGO)";
    EXPECT_EQ(DueCompanies(WindowDays(0, 30)), expected);
}

TEST(MaintenanceSql, DefaultScheduleExactly) {
    EXPECT_EQ(
        std::string(kDefaultSchedule),
        R"(UPDATE EMPRESAS SET REALIZABACKUP="S", SOLOBACKUPMENSUAL=IIF(ANOFIS=cast((extract(YEAR from cast("Now" as date))) as VARCHAR(4)),"N","S"), HORABACKUP01="12:45", HORABACKUP02=IIF(ANOFIS=cast((extract(YEAR from cast("Now" as date))) as VARCHAR(4)),"20:00",NULL), DIAMESBACKUP=IIF(ANOFIS=cast((extract(YEAR from cast("Now" as date))) as VARCHAR(4)),"00","01")  WHERE (REALIZABACKUP IS NULL) OR (REALIZABACKUP = "") )");
}

TEST(MaintenanceSql, CycleStatementsExactly) {
    EXPECT_EQ(
        std::string(kClockQuery),
        R"( SELECT DECODE(EXTRACT(WEEKDAY FROM (SELECT CAST("Now" AS Date) actual from RDB$DATABASE)),0,"DOMINGO",1,"LUNES",2,"MARTES",3,"MIERCOLES",4,"JUEVES",5,"VIERNES",6,"SABADO") DIA, cast((extract(hour from cast("Now" as date))) as integer) ||":"|| cast(extract(minute from cast("Now" as date)) as integer) HORA,  cast((extract(year from cast("Now" as date))) as integer) ANNO  FROM RDB$DATABASE )");
    EXPECT_EQ(
        OperatorSelection("2024"),
        R"(SELECT EMPRESAID,CODIGO,NOMBRE,NIT,ANOFIS,ULTPERIODO,ARCHIVO,CONSOLIDA,RUTALOGO,HORARESTORE FROM EMPRESAS WHERE COALESCE(REALIZARESTORE,"N")="S" OR ANOFIS=2024)");
    EXPECT_EQ(
        WeekdaySelection("MARTES", "9:5"),
        R"(SELECT EMPRESAID,CODIGO,NOMBRE,NIT,ANOFIS,ULTPERIODO,ARCHIVO,CONSOLIDA,RUTALOGO,HORARESTORE FROM EMPRESAS WHERE COALESCE(REALIZARESTORE,"N")="S" AND HORARESTORE IS NOT NULL AND       (("MARTES"="LUNES" AND COALESCE(RESTORELUNES,"N")="S") OR       ("MARTES"="MARTES" AND COALESCE(RESTOREMARTES,"N")="S") OR       ("MARTES"="MIERCOLES" AND COALESCE(RESTOREMIERCOLES,"N")="S") OR       ("MARTES"="JUEVES" AND COALESCE(RESTOREJUEVES,"N")="S") OR       ("MARTES"="VIERNES" AND COALESCE(RESTOREVIERNES,"N")="S") OR       ("MARTES"="SABADO" AND COALESCE(RESTORESABADO,"N")="S") OR       ("MARTES"="DOMINGO" AND COALESCE(RESTOREDOMINGO,"N")="S")) AND  (cast("01/01/1900 9:5" as timestamp)-0.020833)<=cast("01/01/1900 "||HORARESTORE as timestamp)  AND  (cast("01/01/1900 9:5" as timestamp))>=cast("01/01/1900 "||HORARESTORE as timestamp) )");
}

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
