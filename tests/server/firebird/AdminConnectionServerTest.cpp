// The admin connection of the data module against the real server: dialect 1 statements
// sent verbatim, fields read by name as text, one committed transaction per statement,
// and the server's messages when the connection or a statement fails.
#include <gtest/gtest.h>

#include "server/FirebirdText.h"
#include "settings/EnvironmentSettings.h"

#include <cstdlib>
#include <ctime>

#include "base/KrvError.h"
#include "fakes/RecordingSinks.h"
#include "maintenance/pass/TDatosLic.h"
#include "support/FirebirdServer.h"

namespace krv {
namespace {

using test::RecordingActivity;
using test::RecordingBoxes;
using test::ServerFolder;

class AdminConnectionTest : public ::testing::Test {
protected:
    // Fixture: each test gets a fresh database whose EMPRESAS table holds one fully filled row (7)
    // and one row with only its key set (12), and the data module's admin connection is already
    // open on it through the server.
    void SetUp() override {
        // The database is created straight through the client before the module attaches, and
        // string literals are written in double quotes as dialect 1 reads them.
        test::CreateDatabase(
            client, admin,
            {"CREATE TABLE EMPRESAS (EMPRESAID NUMERIC(15,0) NOT NULL, CODIGO CHAR(4), "
             "NOMBRE VARCHAR(40), ANOFIS VARCHAR(4), ARCHIVO VARCHAR(120), SALDO NUMERIC(9,2), "
             "CREADA DATE, NOTAS BLOB SUB_TYPE 1, PESO DOUBLE PRECISION, ORDEN SMALLINT)",
             "INSERT INTO EMPRESAS VALUES (7, \"E07\", \"Ferretería Sur\", \"2024\", "
             "\"/datos/E07.GDB\", -12.05, \"02/29/2024 13:45:07\", \"una nota\", 0.5, 3)",
             "INSERT INTO EMPRESAS (EMPRESAID) VALUES (12)"});
        // DatabaseName and Password must be set before Open, which reads them; the "localhost:"
        // prefix sends the attachment through the server, and the last test shows that a name
        // without a server is refused.
        datos.BDAdmin.DatabaseName = "localhost:" + admin;
        datos.BDAdmin.Password = test::ServerPassword();
        datos.BDAdmin.Open();
    }

    // Members are built in declaration order, so dir exists before admin takes its folder, and
    // datos is built last, after everything it is given.
    std::shared_ptr<const FbClient> client = FbClient::Load();
    ServerFolder dir;
    const std::string admin = dir.folder() + "ADMIN.GDB";
    FixedClock clock = FixedClock::atLocal(2024, 5, 3, 14, 30, 7);
    RecordingActivity activity;
    RecordingBoxes boxes;
    TGlobal global{boxes, dir.path()};
    MaintenanceLog log{activity, clock};
    MaintenanceValues values;
    TDatosLic datos{global, log, clock, values, ReadProcessEnvironment()};
};

TEST_F(AdminConnectionTest, FieldsAreReadByNameAsText) {
    TQuery& query = datos.QEmpresas;
    query.SQL = "SELECT * FROM EMPRESAS ORDER BY EMPRESAID";
    query.Open();
    // Asserted rather than expected, so the field checks below never run on a result of the wrong
    // shape; ORDER BY puts row 7 first and row 12 second.
    ASSERT_EQ(query.RecordCount(), 2);

    const std::pair<const char*, const char*> first[] = {
        {"EMPRESAID", "7"},  // dialect 1 keeps NUMERIC(15,0) as a double
        {"codigo", "E07 "},  // CHAR keeps its padding; names ignore letter case
        {"NOMBRE", "Ferretería Sur"},
        {"ARCHIVO", "/datos/E07.GDB"},
        {"SALDO", "-12.05"},
        {"CREADA", "2024-02-29 13:45:07.0000"},  // a dialect 1 DATE holds the time too
        {"NOTAS", "una nota"},
        {"PESO", "0.5"},
        {"ORDEN", "3"},
    };
    // Each name goes into the failure message, so a failing check names its column.
    for (const auto& [name, text] : first) {
        EXPECT_FALSE(query.FieldByName(name).IsNull()) << name;
        EXPECT_EQ(query.FieldByName(name).AsString(), text) << name;
    }

    // Row 12 was inserted with only EMPRESAID, so every column listed below is NULL and reads as
    // an empty string.
    query.Next();
    EXPECT_FALSE(query.Eof());
    EXPECT_EQ(query.FieldByName("EMPRESAID").AsString(), "12");
    for (const char* name : {"CODIGO", "NOMBRE", "SALDO", "CREADA", "NOTAS", "PESO"}) {
        EXPECT_TRUE(query.FieldByName(name).IsNull()) << name;
        EXPECT_EQ(query.FieldByName(name).AsString(), "") << name;
    }
    query.Next();
    EXPECT_TRUE(query.Eof());
    // Past the last row Eof is true, and FieldByName throws rather than handing back a value from
    // a previous row.
    EXPECT_THROW(query.FieldByName("EMPRESAID"), KrvError);

    // First brings the cursor back to row 7, so the throw that follows comes from the unknown name
    // alone, not from Eof.
    query.First();
    EXPECT_THROW(query.FieldByName("NOEXISTE"), KrvError);
}

// The connection asks for no character set: each text comes as the server keeps it, with
// its column's declared set (a collation does not hide it), and is shown in UTF-8 by it.
TEST_F(AdminConnectionTest, TextsComeAsStoredWithTheirColumnsCharacterSet) {
    TQuery& query = datos.QEmpresas;
    query.SQL =
        "CREATE TABLE NOMBRES (SINSET VARCHAR(20), WIN CHAR(8) CHARACTER SET WIN1252, LATIN "
        "VARCHAR(20) CHARACTER SET ISO8859_1 COLLATE ES_ES, UNI VARCHAR(20) CHARACTER SET "
        "UTF8, DOS VARCHAR(20) CHARACTER SET DOS850)";
    query.ExecSQL();
    // "PEÑA €" in Windows-1252 where the column takes it; "PEÑA" in UTF-8 and in DOS850.
    const std::string enye = "\xD1";
    // The same Windows-1252 bytes go into SINSET, WIN and LATIN; UNI gets UTF-8 bytes and DOS gets
    // its own bytes, so each column holds text that its declared set can store.
    const std::string win = "PE" + enye + "A \x80";
    const std::string utf8 = "PEÑA";
    const std::string dos = "PE" + std::string("\xA5") + "A";
    query.SQL = "INSERT INTO NOMBRES VALUES (\"" + win + "\", \"" + win + "\", \"" + win +
                "\", \"" + utf8 + "\", \"" + dos + "\")";
    query.ExecSQL();
    // TRIM(WIN) is a computed column that keeps WIN's character set, and it drops the pad of
    // CHAR(8): the six bytes of win fill eight, so WIN reads as win plus two spaces and WINTRIM
    // reads as win alone.
    query.SQL = "SELECT SINSET, WIN, TRIM(WIN) WINTRIM, LATIN, UNI, DOS FROM NOMBRES";
    query.Open();

    namespace cs = FirebirdCharacterSet;
    // Each case gives the column, the character set id it reports, the raw bytes AsString returns
    // and the UTF-8 text AsShownText gives; in LATIN the byte 0x80 is no printable ISO 8859-1
    // character, so it is shown as an escape while Ñ converts.
    const std::tuple<const char*, int, std::string, std::string> cases[] = {
        {"SINSET", cs::kNone, win, "PEÑA €"},  // not UTF-8: Windows-1252
        {"WIN", cs::kWin1252, win + "  ", "PEÑA €  "},
        {"WINTRIM", cs::kWin1252, win, "PEÑA €"},
        {"LATIN", cs::kIso8859_1, win, "PEÑA \\x80"},
        {"UNI", cs::kUtf8, utf8, "PEÑA"},
        {"DOS", 11, dos, "PE\\xA5A"},  // DOS850, which the program does not read
    };
    // Bytes and shown text are checked separately, so a conversion cannot hide in AsString.
    for (const auto& [name, characterSet, bytes, shown] : cases) {
        const FieldValue& field = query.FieldByName(name);
        EXPECT_EQ(field.CharacterSet(), characterSet) << name;
        EXPECT_EQ(field.AsString(), bytes) << name;
        EXPECT_EQ(field.AsShownText(), shown) << name;
    }
}

TEST_F(AdminConnectionTest, DialectOneStatementsReachTheServerVerbatim) {
    TQuery& query = datos.QEmpresas;
    query.SQL =
        "SELECT cast(\"Now\" as date) AHORA, \"texto entre comillas\" LITERAL, "
        "cast((extract(YEAR from cast(\"Now\" as date))) as VARCHAR(4)) ANNO FROM RDB$DATABASE";
    query.Open();
    ASSERT_EQ(query.RecordCount(), 1);
    // In dialect 1 double quotes delimit a string, so the literal coming back unchanged shows the
    // statement reached the server as written.
    EXPECT_EQ(query.FieldByName("LITERAL").AsString(), "texto entre comillas");

    // The server's clock, date and time of day, in the machine's own time zone (the
    // server runs on this machine; the tests themselves run in UTC).
    const std::string now = query.FieldByName("AHORA").AsString();
    std::tm server{};
    // strptime stops at the seconds and leaves the ".0000" fraction unread, which still returns a
    // non-null pointer.
    ASSERT_NE(::strptime(now.c_str(), "%Y-%m-%d %H:%M:%S", &server), nullptr) << now;
    // TZ is unset only around mktime, so the parsed time is read in the machine's zone; afterwards
    // it is set back to the saved text for the rest of the tests.
    const char* savedZone = std::getenv("TZ");
    const std::string zone = savedZone != nullptr ? savedZone : "";
    ::unsetenv("TZ");
    ::tzset();
    // -1 lets mktime work out daylight saving for that date itself.
    server.tm_isdst = -1;
    const std::time_t serverTime = std::mktime(&server);
    ::setenv("TZ", zone.c_str(), 1);
    ::tzset();
    // Allows up to two minutes between the two clocks: a server time of 14:30:05 against a local
    // 14:30:00 differs by 5 seconds and passes.
    EXPECT_LT(std::abs(std::difftime(serverTime, std::time(nullptr))), 120.0) << now;
    // The extracted year must match the first four characters of AHORA, for example "2024" from
    // "2024-05-03 ...".
    EXPECT_EQ(query.FieldByName("ANNO").AsString(), now.substr(0, 4));
}

TEST_F(AdminConnectionTest, EachStatementIsCommittedWhenItEnds) {
    // QConsultaEmpresas holds its statement as a list of lines; LimpiarConsulta empties it first,
    // so the ALTER is the only line run.
    datos.LimpiarConsulta(datos.QConsultaEmpresas);
    datos.QConsultaEmpresas.SQL.push_back("ALTER TABLE EMPRESAS ADD REALIZABACKUP CHAR(1)");
    datos.QConsultaEmpresas.ExecQuery();

    datos.LimpiarConsulta(datos.QEmpresas);
    // This UPDATE only finds REALIZABACKUP if the ALTER has already been committed; both rows have
    // it NULL, so both become "S".
    datos.QEmpresas.SQL =
        "UPDATE EMPRESAS SET REALIZABACKUP=\"S\"  WHERE (REALIZABACKUP IS NULL) OR "
        "(REALIZABACKUP = \"\") ";
    datos.QEmpresas.ExecSQL();
    EXPECT_FALSE(datos.QEmpresas.Active());

    // A second attachment sees both: the column and the values.
    TDatabaseConnection other(client);
    test::ConnectTo(other, admin);
    EXPECT_EQ(test::RowsOf(other, "SELECT EMPRESAID, REALIZABACKUP FROM EMPRESAS ORDER BY 1"),
              (std::vector<std::string>{"7|S", "12|S"}));
}

TEST_F(AdminConnectionTest, AFailedStatementCarriesTheServersMessageAndChangesNothing) {
    datos.QConsultaEmpresas.SQL = {"SELECT REALIZABACKUP FROM EMPRESAS"};
    try {
        datos.QConsultaEmpresas.ExecQuery();
        ADD_FAILURE() << "the probe of a missing column succeeded";
    } catch (const KrvError& e) {
        const std::string message = e.what();
        // The server's message lines arrive joined with "; ", as in "Column unknown;
        // REALIZABACKUP".
        EXPECT_NE(message.find("Column unknown; REALIZABACKUP"), std::string::npos) << message;
    }

    // A statement that fails half way is rolled back.
    datos.QEmpresas.SQL = "UPDATE EMPRESAS SET ORDEN = 100000 / (EMPRESAID - 12)";
    EXPECT_THROW(datos.QEmpresas.ExecSQL(), KrvError);
    datos.QEmpresas.SQL = "SELECT ORDEN FROM EMPRESAS WHERE EMPRESAID = 7";
    datos.QEmpresas.Open();
    EXPECT_EQ(datos.QEmpresas.FieldByName("ORDEN").AsString(), "3");

    // The connection goes on serving statements.
    datos.QConsultaEmpresas.SQL = {"SELECT ANOFIS FROM EMPRESAS"};
    EXPECT_NO_THROW(datos.QConsultaEmpresas.ExecQuery());
}

TEST_F(AdminConnectionTest, LimpiarConsultaClosesTheDatasetAndEmptiesItsStatement) {
    datos.QEmpresas.SQL = "SELECT EMPRESAID FROM EMPRESAS";
    datos.QEmpresas.Open();
    datos.LimpiarConsulta(datos.QEmpresas);
    EXPECT_FALSE(datos.QEmpresas.Active());
    EXPECT_EQ(datos.QEmpresas.SQL, "");
    // A closed dataset has no records to count, so RecordCount throws instead of returning a stale
    // number.
    EXPECT_THROW(datos.QEmpresas.RecordCount(), KrvError);

    datos.QConsultaEmpresas.SQL = {"SELECT EMPRESAID FROM EMPRESAS"};
    datos.LimpiarConsulta(datos.QConsultaEmpresas);
    // On the list-based query LimpiarConsulta empties the list, even though it was never run.
    EXPECT_TRUE(datos.QConsultaEmpresas.SQL.empty());
}

TEST_F(AdminConnectionTest, AFailedConnectionCarriesTheServersMessage) {
    struct Case {
        const char* what;
        std::string database;
        std::string password;
        std::string messagePart;
    };
    const Case cases[] = {
        {"wrong password", "localhost:" + admin, "not-the-password",
         "Your user name and password are not defined"},
        {"missing database", "localhost:" + dir.folder() + "NOEXISTE.GDB", test::ServerPassword(),
         "I/O error during \"open\" operation for file"},
        {"no server on that port", "localhost/3059:" + admin, test::ServerPassword(),
         "Unable to complete network request to host \"localhost\""},
        // Never the client library's embedded engine, which skips the login check.
        {"an empty server", ":" + admin, test::ServerPassword(), FirebirdText::kNoServerInName},
        {"a bare path", admin, test::ServerPassword(), FirebirdText::kNoServerInName},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The dataset is closed before the connection it runs on, and both are closed before the
        // settings change.
        datos.QEmpresas.Close();
        datos.BDAdmin.Close();
        datos.BDAdmin.DatabaseName = c.database;
        datos.BDAdmin.Password = c.password;
        try {
            datos.BDAdmin.Open();
            ADD_FAILURE() << "connected";
        } catch (const KrvError& e) {
            EXPECT_NE(std::string(e.what()).find(c.messagePart), std::string::npos) << e.what();
        }
        // After each failure the connection stays down, and a query on it throws instead of
        // opening.
        EXPECT_FALSE(datos.BDAdmin.Connected());
        datos.QEmpresas.SQL = "SELECT EMPRESAID FROM EMPRESAS";
        EXPECT_THROW(datos.QEmpresas.Open(), KrvError);
    }

    // Connecting again with the right settings works.
    datos.BDAdmin.DatabaseName = "localhost:" + admin;
    datos.BDAdmin.Password = test::ServerPassword();
    // After five failed attempts the same component connects again and reads the fixture's two
    // rows.
    datos.BDAdmin.Open();
    datos.QEmpresas.Open();
    EXPECT_EQ(datos.QEmpresas.RecordCount(), 2);
}

}  // namespace
}  // namespace krv
