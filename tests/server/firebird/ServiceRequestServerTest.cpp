// Backup and restore requests against the real server: a round trip that keeps every
// row, a restore over an existing file, and the faults that the server meets, each of
// which must reach the caller as an error with the server's message and leave the
// component free for the next request.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>

#include "base/KrvError.h"
#include "server/FirebirdText.h"
#include "server/TBackupRequest.h"
#include "server/TRestoreRequest.h"
#include "support/FirebirdServer.h"

namespace krv {
namespace {

using test::ServerFolder;
using test::ServerPassword;

const std::vector<std::string> kClientesTable = {
    "CREATE TABLE CLIENTES (ID INTEGER NOT NULL PRIMARY KEY, NOMBRE VARCHAR(60), "
    "SALDO NUMERIC(9,2), ALTA DATE, NOTA CHAR(4))",
    "EXECUTE BLOCK AS DECLARE I INTEGER = 1; BEGIN WHILE (I <= 6000) DO BEGIN "
    "INSERT INTO CLIENTES VALUES (:I, \"Cliente número \" || :I, :I * 1.25, "
    "cast(\"01/15/2024 10:30:00\" as date) + :I, IIF(MOD(:I, 7) = 0, NULL, \"ok\")); "
    "I = I + 1; END END",
};
const char* kAllRows = "SELECT * FROM CLIENTES ORDER BY ID";

// Runs a request the way the passes do: attach, start, read the output to its end,
// detach. A failure propagates before the detachment, so that the test sees what the
// component itself left attached.
std::vector<std::string> runToEnd(TServiceRequest& request) {
    std::vector<std::string> lines;
    request.SetActive(true);
    request.ServiceStart();
    while (!request.OutputFinished()) {
        std::string line = request.ReadOutputLine();
        if (!request.OutputFinished()) {
            lines.push_back(std::move(line));
        }
    }
    request.SetActive(false);
    return lines;
}

class ServiceRequestTest : public ::testing::Test {
protected:
    void SetUp() override { test::CreateDatabase(client, source, kClientesTable); }

    // The settings that the backup pass gives.
    void setUpBackup(const std::string& database, const std::string& file) {
        backup.BackupFile = {file};
        backup.DatabaseName = database;
        backup.LoginPrompt = false;
        backup.Options.clear();
        backup.Params = {"user_name=SYSDBA", "password=" + ServerPassword()};
        backup.ServerName = "localhost";
        backup.Verbose = true;
    }
    // The settings that the restore step gives.
    void setUpRestore(const std::string& file, const std::string& database) {
        restore.ServerName = "localhost";
        restore.Params = {"user_name=SYSDBA", "password=" + ServerPassword()};
        restore.LoginPrompt = false;
        restore.DatabaseName = {database};
        restore.BackupFile = {file};
        restore.Options = {RestoreOption::Replace, RestoreOption::CreateNewDB};
        restore.PageSize = 8192;
        restore.Verbose = true;
    }
    std::vector<std::string> rowsOf(const std::string& path) {
        TDatabaseConnection connection(client);
        test::ConnectTo(connection, path);
        return test::RowsOf(connection, kAllRows);
    }

    std::shared_ptr<const FbClient> client = FbClient::Load();
    ServerFolder dir;
    const std::string source = dir.folder() + "EMPRESA.FDB";
    const std::string gbk = dir.folder() + "EMPRESA-20240503-1430.GBK";
    TBackupRequest backup{client};
    TRestoreRequest restore{client};
};

TEST_F(ServiceRequestTest, BackupAndRestoreKeepEveryRowInADatabaseThatTheServerOwns) {
    setUpBackup(source, gbk);
    const std::vector<std::string> backupLines = runToEnd(backup);
    EXPECT_FALSE(backup.Active());
    EXPECT_TRUE(std::filesystem::file_size(gbk) > 0);
    ASSERT_FALSE(backupLines.empty());
    EXPECT_NE(backupLines.front().find("gbak:"), std::string::npos) << backupLines.front();

    const std::string restored = dir.folder() + "Restore-EMPRESA.FDB";
    setUpRestore(gbk, restored);
    EXPECT_FALSE(runToEnd(restore).empty());
    EXPECT_FALSE(restore.Active());

    // The server wrote the file, so it belongs to the server and the server opens it.
    struct stat info {};
    ASSERT_EQ(::stat(restored.c_str(), &info), 0);
    EXPECT_EQ(info.st_uid, test::ServerUserId());
    const std::vector<std::string> expected = rowsOf(source);
    ASSERT_EQ(expected.size(), 6000u);
    EXPECT_EQ(rowsOf(restored), expected);
    EXPECT_EQ(expected[6], "7|Cliente número 7|8.75|2024-01-22 10:30:00.0000|<null>");

    TDatabaseConnection connection(client);
    test::ConnectTo(connection, restored);
    EXPECT_EQ(test::RowsOf(connection, "SELECT MON$PAGE_SIZE FROM MON$DATABASE"),
              std::vector<std::string>{"8192"});
}

TEST_F(ServiceRequestTest, RestoreReplacesAnExistingDatabase) {
    setUpBackup(source, gbk);
    runToEnd(backup);
    const std::string target = dir.folder() + "Restore-EMPRESA.FDB";
    setUpRestore(gbk, target);
    runToEnd(restore);

    const std::string other = dir.folder() + "OTRA.FDB";
    test::CreateDatabase(client, other,
                         {kClientesTable[0],
                          "INSERT INTO CLIENTES VALUES (1, \"solo\", 1, "
                          "cast(\"05/03/2024\" as date), \"x\")"});
    const std::string otherGbk = dir.folder() + "OTRA.GBK";
    setUpBackup(other, otherGbk);
    runToEnd(backup);
    setUpRestore(otherGbk, target);
    runToEnd(restore);
    EXPECT_EQ(rowsOf(target), rowsOf(other));
}

TEST_F(ServiceRequestTest, ReadOutputLineAfterTheEndAsksTheServerNothing) {
    setUpBackup(source, gbk);
    runToEnd(backup);
    // Detached: a query would now fail for want of an attachment.
    ASSERT_FALSE(backup.Active());
    EXPECT_TRUE(backup.OutputFinished());
    EXPECT_EQ(backup.ReadOutputLine(), "");
    EXPECT_TRUE(backup.OutputFinished());
}

// A fault of the server: how to bring it about, which component meets it, and what the
// server's message says.
struct Fault {
    const char* what;
    std::function<void()> prepare;
    bool restoring;
    std::vector<std::string> messageParts;
};

TEST_F(ServiceRequestTest, EveryFaultIsAnErrorWithTheServersMessageAndFreesTheComponent) {
    const std::string closed = dir.folder() + "cerrada";
    std::filesystem::create_directory(closed);
    ::chmod(closed.c_str(), 0755);  // the server's user may not write here
    std::string noise(100000, '\0');
    for (std::size_t i = 0; i < noise.size(); ++i) {
        noise[i] = static_cast<char>((i * 7919 + 13) % 251);
    }
    dir.write("RUIDO.GBK", noise);

    const Fault faults[] = {
        {"wrong password",
         [&] {
             setUpBackup(source, dir.folder() + "x.GBK");
             backup.Params = {"user_name=SYSDBA", "password=not-the-password"};
         },
         false,
         {"Your user name and password are not defined"}},
        {"missing database",
         [&] { setUpBackup(dir.folder() + "NOEXISTE.FDB", dir.folder() + "x.GBK"); },
         false,
         {"I/O error during \"open\" operation for file", "NOEXISTE.FDB", "; "}},
        {"backup folder that the server cannot write",
         [&] { setUpBackup(source, closed + "/x.GBK"); },
         false,
         {"cannot open backup file", "cerrada/x.GBK"}},
        {"missing backup file",
         [&] { setUpRestore(dir.folder() + "NOEXISTE.GBK", dir.folder() + "r.FDB"); },
         true,
         {"cannot open backup file", "NOEXISTE.GBK"}},
        {"backup file that is not a backup",
         [&] { setUpRestore(dir.folder() + "RUIDO.GBK", dir.folder() + "r.FDB"); },
         true,
         {"expected backup description record"}},
        {"truncated backup file",
         [&] {
             setUpBackup(source, gbk);
             runToEnd(backup);
             const std::string whole = dir.read(std::filesystem::path(gbk).filename());
             dir.write("CORTADO.GBK", whole.substr(0, whole.size() / 2));
             setUpRestore(dir.folder() + "CORTADO.GBK", dir.folder() + "r.FDB");
         },
         true,
         {FirebirdText::kRestoreIncomplete}},
    };
    for (const Fault& fault : faults) {
        SCOPED_TRACE(fault.what);
        fault.prepare();
        TServiceRequest& request =
            fault.restoring ? static_cast<TServiceRequest&>(restore) : backup;
        try {
            runToEnd(request);
            ADD_FAILURE() << "no error";
        } catch (const KrvError& e) {
            const std::string message = e.what();
            for (const std::string& part : fault.messageParts) {
                EXPECT_NE(message.find(part), std::string::npos) << message;
            }
            EXPECT_NE(message.back(), '.') << message;
        }
        EXPECT_FALSE(request.Active());
        request.SetActive(false);

        // The same component serves the next request.
        if (fault.restoring) {
            setUpBackup(source, gbk);
            runToEnd(backup);
            setUpRestore(gbk, dir.folder() + "despues.FDB");
            EXPECT_NO_THROW(runToEnd(restore));
        } else {
            setUpBackup(source, dir.folder() + "despues.GBK");
            EXPECT_NO_THROW(runToEnd(backup));
        }
    }
}

TEST_F(ServiceRequestTest, TheLocalProtocolReachesTheServerNotAnEngineInsideTheProgram) {
    // An engine inside the program would take any password and write the file as our
    // own user; the server checks the login.
    setUpBackup(source, gbk);
    runToEnd(backup);
    setUpRestore(gbk, dir.folder() + "r.FDB");
    restore.Params = {"user_name=SYSDBA", "password=not-the-password"};
    try {
        runToEnd(restore);
        ADD_FAILURE() << "the restore took a wrong password";
    } catch (const KrvError& e) {
        EXPECT_NE(std::string(e.what()).find("Your user name and password are not defined"),
                  std::string::npos)
            << e.what();
    }
    EXPECT_FALSE(restore.Active());
    EXPECT_FALSE(dir.exists("r.FDB"));
}

}  // namespace
}  // namespace krv
