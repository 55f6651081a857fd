// The schedule columns of the company register and the default schedule.
#include <gtest/gtest.h>

#include "Register.h"
#include "maintenance/pass/MaintenanceSql.h"

namespace krv::test {
namespace {

class RegisterScheduleTest : public RegisterFixture {
protected:
    std::string serverYear() {
        // "Now" is a dialect 1 string literal that the cast turns into today's date on the server.
        return adminRows("SELECT EXTRACT(YEAR FROM CAST(\"Now\" AS DATE)) FROM RDB$DATABASE").at(0);
    }
    std::vector<std::string> columnNames() {
        return adminRows(
            "SELECT TRIM(RDB$FIELD_NAME) FROM RDB$RELATION_FIELDS WHERE RDB$RELATION_NAME = "
            "\"EMPRESAS\" ORDER BY RDB$FIELD_POSITION");
    }
};

TEST_F(RegisterScheduleTest, MissingColumnsAreAddedInOrderAndEveryRowGetsTheDefault) {
    // Without schedule columns, ActualizarEmpresas must add every one of them.
    createRegister(false);
    const std::string year = serverYear();
    addCompany({1, "001", "ACTUAL", year, "/x/A.GDB", {}});
    addCompany({2, "002", "ANTIGUA", "2019", "/x/B.GDB", {}});
    // A two-digit year, which ends up in the same row as the old fiscal year.
    addCompany({3, "003", "CORTA", year.substr(2), "/x/C.GDB", {}});
    writeSettings(backupFolder);
    // PrepararConexion runs before ActualizarEmpresas here, as in every test of this file.
    datos().PrepararConexion();
    datos().ActualizarEmpresas();

    std::vector<std::string> expected{"EMPRESAID",  "CODIGO",  "NOMBRE",    "NIT",     "ANOFIS",
                                      "ULTPERIODO", "ARCHIVO", "CONSOLIDA", "RUTALOGO"};
    for (const ScheduleColumn& column : MaintenanceSql::kScheduleColumns) {
        expected.push_back(column.name);
    }
    EXPECT_EQ(columnNames(), expected);
    // Only the current-year row gets the second time and day "00". The other rows get "01", and
    // REALIZARESTORE stays NULL.
    EXPECT_EQ(adminRows("SELECT EMPRESAID, REALIZABACKUP, SOLOBACKUPMENSUAL, HORABACKUP01, "
                        "HORABACKUP02, HORABACKUP03, DIAMESBACKUP, REALIZARESTORE FROM EMPRESAS "
                        "ORDER BY EMPRESAID"),
              (std::vector<std::string>{
                  "1|S|N|12:45|20:00|<null>|00|<null>", "2|S|S|12:45|<null>|<null>|01|<null>",
                  "3|S|S|12:45|<null>|<null>|01|<null>",  // "26" is not the year
              }));
    EXPECT_TRUE(activity.lines().empty()) << "nothing to report";
}

// All columns already exist here, so ActualizarEmpresas may only probe them.
TEST_F(RegisterScheduleTest, ExistingColumnsAreOnlyProbedAndScheduledRowsAreLeftAlone) {
    createRegister(true);
    addCompany({1,
                "001",
                "APAGADA",
                "2019",
                "/x/A.GDB",
                {{"REALIZABACKUP", "\"N\""}, {"HORABACKUP01", "\"07:00\""}}});
    // An empty REALIZABACKUP and a blank one count as unscheduled. Rows 2 and 3 get the default,
    // while rows 1 and 4 keep their own values, NULLs included.
    addCompany({2, "002", "VACIA", "2019", "/x/B.GDB", {{"REALIZABACKUP", "\"\""}}});
    addCompany({3, "003", "BLANCO", "2019", "/x/C.GDB", {{"REALIZABACKUP", "\" \""}}});
    addCompany({4,
                "004",
                "PROPIA",
                "2019",
                "/x/D.GDB",
                {{"REALIZABACKUP", "\"S\""}, {"DIAMESBACKUP", "\"15\""}}});
    writeSettings(backupFolder);
    const std::vector<std::string> before = columnNames();
    datos().PrepararConexion();
    // An addition would fail here (the column exists) and escape.
    EXPECT_NO_THROW(datos().ActualizarEmpresas());
    EXPECT_EQ(columnNames(), before);
    EXPECT_EQ(adminRows("SELECT EMPRESAID, REALIZABACKUP, HORABACKUP01, DIAMESBACKUP FROM "
                        "EMPRESAS ORDER BY EMPRESAID"),
              (std::vector<std::string>{"1|N|07:00|<null>", "2|S|12:45|01", "3|S|12:45|01",
                                        "4|S|<null>|15"}));
}

TEST_F(RegisterScheduleTest, AFailingAdditionEscapes) {
    // No admin database: every probe and addition fails.
    writeSettings(backupFolder);
    datos().PrepararConexion();
    EXPECT_THROW(datos().ActualizarEmpresas(), std::exception);
}

}  // namespace
}  // namespace krv::test
