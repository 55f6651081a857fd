// What becomes of the restore file of the backup-restore cycle on the real server: a
// restore the server leaves offline goes to the batch file, which may bring it online
// (then it is swapped in) or not (then it is removed and the original is online at its
// path); a restore that fails on a full volume leaves no partial file behind; a file
// that was at the restore name before the turn is never the turn's to remove; the
// records restored of each table are those the backup wrote.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <thread>

#include "Register.h"

namespace krv::test {
namespace {

bool anyStartsWith(const std::vector<std::string>& lines, const std::string& start) {
    return std::any_of(lines.begin(), lines.end(),
                       [&start](const std::string& line) { return line.rfind(start, 0) == 0; });
}

// A tmpfs of the size given, mounted on an empty folder until the owner goes.
class SmallVolume {
public:
    SmallVolume(const std::string& folder, std::uintmax_t bytes) : folder_(folder) {
        std::filesystem::create_directory(folder_);
        const std::string options = "size=" + std::to_string(bytes) + ",mode=0777";
        if (::mount("tmpfs", folder_.c_str(), "tmpfs", 0, options.c_str()) != 0) {
            error_ = std::strerror(errno);
        }
    }
    ~SmallVolume() {
        if (!error_.empty()) {
            return;
        }
        // The server may take a moment to close the files it had open there.
        for (int i = 0; i < 50; ++i) {
            if (::umount2(folder_.c_str(), 0) == 0) {
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        ::umount2(folder_.c_str(), MNT_DETACH);
    }
    SmallVolume(const SmallVolume&) = delete;
    SmallVolume& operator=(const SmallVolume&) = delete;

    // Empty when mounted.
    const std::string& error() const { return error_; }

private:
    std::string folder_;
    std::string error_;
};

class CycleRestoredFileTest : public RegisterFixture {
protected:
    CycleRestoredFileTest() { values.ManualRun = true; }
    ~CycleRestoredFileTest() override {
        // Whatever a test did, the server runs afterwards.
        StartDatabaseService();
    }

    void oneCompanyAt(const std::string& path) {
        addCompany({1, "001", "EMPRESA UNO", "2019", path, kRebuildOn});
        writeSettings(backupFolder);
    }
    void batchFile(const std::string& script) {
        install.write("gfixonline.Bat", "#!/bin/sh\n" + script + "\n");
        std::filesystem::permissions(install.path() / "gfixonline.Bat",
                                     std::filesystem::perms::owner_all);
    }
    // A database whose restore cannot activate an index: the index is on a function that
    // divided by its argument only after the rows with 0 were in.
    std::string createIndexThatCannotBeRebuilt(const std::string& name) {
        const std::string path = dir.folder() + name;
        CreateDatabase(client, path,
                       {"CREATE FUNCTION F(X INTEGER) RETURNS INTEGER AS BEGIN RETURN X; END",
                        "CREATE TABLE T (ID INTEGER NOT NULL PRIMARY KEY, N INTEGER)",
                        "CREATE INDEX IXF ON T COMPUTED BY (F(N))",
                        "EXECUTE BLOCK AS DECLARE I INTEGER = 0; BEGIN WHILE (I < 50) DO BEGIN "
                        "INSERT INTO T VALUES (:I, 0); I = I + 1; END END",
                        "ALTER FUNCTION F(X INTEGER) RETURNS INTEGER AS BEGIN RETURN 1 / X; END"});
        return path;
    }
    DatabaseHeader header(const std::string& path) {
        return CompanyDatabase(client, ServerPassword()).Header(path);
    }
    std::vector<std::string> rowsOf(const std::string& path, const std::string& sql) {
        TDatabaseConnection connection(client);
        ConnectTo(connection, path);
        return RowsOf(connection, sql);
    }
};

// Writes the restored file's header attributes, as the server tells them, beside the batch
// file: what the restore left before the batch file did anything.
const std::string kRecordAttributes =
    "ISC_USER=SYSDBA; export ISC_USER\n"
    "fbsvcmgr localhost:service_mgr -action_db_stats -dbname \"$1\" -sts_hdr_pages "
    "| grep Attributes > attributes-before.txt\n";

TEST_F(CycleRestoredFileTest, ARestoreLeftOfflineIsSwappedInWhenTheBatchFileBringsItOnline) {
    createRegister(true);
    const std::string path = createIndexThatCannotBeRebuilt("EMP1.GDB");
    oneCompanyAt(path);
    batchFile(kRecordAttributes +
              "fbsvcmgr localhost:service_mgr -action_properties -dbname \"$1\" "
              "-prp_online_mode prp_sm_normal");
    const ino_t before = inodeOf(path);

    datos().RealizarBackupRestore();

    EXPECT_NE(install.read("attributes-before.txt").find("single-user maintenance"),
              std::string::npos)
        << "the restore left the database offline: " << install.read("attributes-before.txt");
    EXPECT_NE(inodeOf(path), before) << "swapped in";
    EXPECT_EQ(inodeOf(dir.folder() + "EMP1Copia-20240503-1430.GDB"), before);
    EXPECT_FALSE(std::filesystem::exists(dir.folder() + "EMP1Restore-20240503-1430.GDB"));
    EXPECT_FALSE(header(path).shutDown) << header(path).attributes;
    EXPECT_EQ(rowsOf(path, "SELECT COUNT(*), MAX(ID) FROM T"), std::vector<std::string>{"50|49"});
    EXPECT_EQ(adminRows("SELECT HORAULTRESTORE FROM EMPRESAS"), std::vector<std::string>{"14:30"});
    EXPECT_EQ(JournalsIn(install), std::vector<std::string>{});
    EXPECT_EQ(datos().FailuresSinceRunBegan(), 0);
}

TEST_F(CycleRestoredFileTest, ARestoreLeftOfflineThatTheBatchFileDoesNotMendIsRemoved) {
    createRegister(true);
    const std::string path = createIndexThatCannotBeRebuilt("EMP1.GDB");
    oneCompanyAt(path);
    batchFile(kRecordAttributes + "exit 0");
    const std::string restoreFile = dir.folder() + "EMP1Restore-20240503-1430.GDB";
    const ino_t before = inodeOf(path);

    datos().RealizarBackupRestore();

    EXPECT_NE(install.read("attributes-before.txt").find("single-user maintenance"),
              std::string::npos)
        << "the restore left the database offline: " << install.read("attributes-before.txt");
    EXPECT_EQ(inodeOf(path), before) << "not swapped";
    EXPECT_FALSE(std::filesystem::exists(dir.folder() + "EMP1Copia-20240503-1430.GDB"));
    EXPECT_FALSE(std::filesystem::exists(restoreFile));
    EXPECT_FALSE(header(path).shutDown) << header(path).attributes;
    EXPECT_EQ(rowsOf(path, "SELECT COUNT(*), MAX(ID) FROM T"), std::vector<std::string>{"50|49"});
    EXPECT_EQ(adminRows("SELECT FECHAULTRESTORE FROM EMPRESAS"),
              std::vector<std::string>{"<null>"});
    EXPECT_EQ(JournalsIn(install), std::vector<std::string>{});
    EXPECT_EQ(datos().FailuresSinceRunBegan(), 1);
    const std::vector<std::string> run = runLogMessages(backupFolder);
    EXPECT_TRUE(anyStartsWith(run,
                              " No se renombra, la base restaurada no sirve: La base "
                              "restaurada quedo fuera de linea: "));
    EXPECT_TRUE(contains(run, " Se elimina el archivo restaurado no usado: " + restoreFile));
}

// The check before the swap compares the records that the backup's output says it wrote
// with those the restore's output says it restored: views, which both outputs name among
// the tables, are left out, and an empty table, a temporary table and a table of blobs
// count alike on both sides, so the database is swapped in.
TEST_F(CycleRestoredFileTest, TablesEmptyTemporaryAndOfBlobsAndViewsPassTheOutputsCounts) {
    createRegister(true);
    const std::string path = dir.folder() + "EMP1.GDB";
    CreateDatabase(
        client, path,
        {"CREATE TABLE ASIENTOS (ID INTEGER NOT NULL PRIMARY KEY, DETALLE VARCHAR(40), "
         "NOTA BLOB SUB_TYPE TEXT)",
         "CREATE INDEX IXDETALLE ON ASIENTOS (DETALLE)", "CREATE TABLE VACIA (ID INTEGER)",
         "CREATE TABLE UNA (X INTEGER)", "INSERT INTO UNA VALUES (1)",
         "CREATE GLOBAL TEMPORARY TABLE TEMPORAL (ID INTEGER) ON COMMIT PRESERVE ROWS",
         "CREATE VIEW SALDOS AS SELECT ID, DETALLE FROM ASIENTOS",
         "CREATE VIEW NADA AS SELECT ID FROM VACIA",
         "EXECUTE BLOCK AS DECLARE I INTEGER = 0; BEGIN WHILE (I < 3000) DO BEGIN "
         "INSERT INTO ASIENTOS VALUES (:I, 'fila ' || :I, 'nota de la fila ' || :I); "
         "I = I + 1; END END"});
    oneCompanyAt(path);
    batchFile("exit 0");
    const ino_t before = inodeOf(path);

    datos().RealizarBackupRestore();

    const std::vector<std::string> run = runLogMessages(backupFolder);
    EXPECT_NE(inodeOf(path), before) << "swapped in: " << ::testing::PrintToString(run);
    EXPECT_EQ(
        rowsOf(path, "SELECT COUNT(*), MAX(ID), MAX(CAST(NOTA AS VARCHAR(40))) FROM ASIENTOS"),
        std::vector<std::string>{"3000|2999|nota de la fila 999"});
    EXPECT_EQ(rowsOf(path,
                     "SELECT (SELECT COUNT(*) FROM VACIA), (SELECT COUNT(*) FROM UNA), "
                     "(SELECT COUNT(*) FROM SALDOS) FROM RDB$DATABASE"),
              std::vector<std::string>{"0|1|3000"});
    EXPECT_EQ(adminRows("SELECT HORAULTRESTORE FROM EMPRESAS"), std::vector<std::string>{"14:30"});
    EXPECT_EQ(JournalsIn(install), std::vector<std::string>{});
    EXPECT_EQ(datos().FailuresSinceRunBegan(), 0);
}

TEST_F(CycleRestoredFileTest, ARestoreThatFillsTheVolumeLeavesNoPartialFile) {
    createRegister(true);
    // Rows that do not compress, so that the restore needs about as much room as the
    // database itself.
    const std::string made = dir.folder() + "EMP1-hecha.GDB";
    CreateDatabase(client, made,
                   {"CREATE TABLE ASIENTOS (ID INTEGER NOT NULL PRIMARY KEY, DETALLE VARCHAR(160))",
                    "EXECUTE BLOCK AS DECLARE I INTEGER = 0; BEGIN WHILE (I < 60000) DO BEGIN "
                    "INSERT INTO ASIENTOS VALUES (:I, UUID_TO_CHAR(GEN_UUID()) || "
                    "UUID_TO_CHAR(GEN_UUID()) || UUID_TO_CHAR(GEN_UUID()) || "
                    "UUID_TO_CHAR(GEN_UUID())); I = I + 1; END END"});
    const std::string empty = dir.folder() + "vacia.GDB";
    CreateDatabase(client, empty);
    const std::uintmax_t databaseSize = std::filesystem::file_size(made);
    // Room for the database and the freeze's empty stand-in, and a little more; not for
    // a restored copy of the database.
    const std::uintmax_t room = std::filesystem::file_size(empty) + 2 * 1024 * 1024;
    ASSERT_GT(databaseSize, 3 * room) << "the database must be much larger than the room left";

    const std::string volume = dir.folder() + "volumen";
    SmallVolume small(volume, databaseSize + room);
    ASSERT_EQ(small.error(), "") << "cannot mount a tmpfs (the test needs root)";
    const std::string path = volume + "/EMP1.GDB";
    std::filesystem::copy_file(made, path);
    ASSERT_EQ(::chown(path.c_str(), ServerUserId(), static_cast<gid_t>(-1)), 0);
    std::filesystem::permissions(
        path, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    oneCompanyAt(path);
    batchFile("touch batch-ran.txt");
    const std::string restoreFile = volume + "/EMP1Restore-20240503-1430.GDB";
    const ino_t before = inodeOf(path);
    // The guard would give the turn up before any stop (SpaceGuardTest); here the volume
    // fills after it let the turn go.
    datos().SetSpaceGuard(false);

    datos().RealizarBackupRestore();

    EXPECT_EQ(inodeOf(path), before);
    EXPECT_FALSE(std::filesystem::exists(restoreFile)) << "the partial restore file is removed";
    EXPECT_FALSE(install.exists("batch-ran.txt")) << "no batch file after a failed restore";
    EXPECT_FALSE(header(path).shutDown) << header(path).attributes;
    EXPECT_EQ(rowsOf(path, "SELECT COUNT(*), MAX(ID) FROM ASIENTOS"),
              std::vector<std::string>{"60000|59999"});
    EXPECT_EQ(adminRows("SELECT FECHAULTRESTORE FROM EMPRESAS"),
              std::vector<std::string>{"<null>"});
    EXPECT_EQ(JournalsIn(install), std::vector<std::string>{});
    const std::vector<std::string> run = runLogMessages(backupFolder);
    EXPECT_TRUE(anyStartsWith(run, " Error n Restore: "));
    EXPECT_TRUE(std::any_of(run.begin(), run.end(), [](const std::string& line) {
        return line.find("No space left on device") != std::string::npos;
    })) << "the restore failed for want of room";
    EXPECT_TRUE(contains(run, " Se elimina el archivo restaurado no usado: " + restoreFile));
    std::vector<std::string> onVolume;
    for (const auto& entry : std::filesystem::directory_iterator(volume)) {
        onVolume.push_back(entry.path().filename().string());
    }
    EXPECT_EQ(onVolume, std::vector<std::string>{"EMP1.GDB"});
}

TEST_F(CycleRestoredFileTest, AFileAlreadyAtTheRestoreNameIsKeptWhenTheRestoreFails) {
    createRegister(true);
    const std::string path = createCompanyDatabase("EMP1.GDB", 20);
    oneCompanyAt(path);
    batchFile("touch batch-ran.txt");
    // Somebody's file under the turn's restore name, root's and not writable by the
    // server: the restore cannot replace it.
    const std::string restoreFile = dir.folder() + "EMP1Restore-20240503-1430.GDB";
    dir.write("EMP1Restore-20240503-1430.GDB", "not the turn's");
    std::filesystem::permissions(
        restoreFile, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write |
                         std::filesystem::perms::group_read | std::filesystem::perms::others_read);
    const ino_t before = inodeOf(path);
    const ino_t restoreBefore = inodeOf(restoreFile);

    datos().RealizarBackupRestore();

    const std::vector<std::string> run = runLogMessages(backupFolder);
    EXPECT_TRUE(anyStartsWith(run, " Error n Restore: ")) << ::testing::PrintToString(run);
    EXPECT_TRUE(std::any_of(run.begin(), run.end(),
                            [](const std::string& line) {
                                return line.find("Permission denied") != std::string::npos;
                            }))
        << "the server could not replace the file: " << ::testing::PrintToString(run);
    EXPECT_FALSE(contains(run, " Se elimina el archivo restaurado no usado: " + restoreFile));
    EXPECT_EQ(inodeOf(restoreFile), restoreBefore) << "the file that was there stays";
    if (std::filesystem::exists(restoreFile)) {
        EXPECT_EQ(dir.read("EMP1Restore-20240503-1430.GDB"), "not the turn's");
    }
    EXPECT_FALSE(install.exists("batch-ran.txt")) << "no batch file after a failed restore";
    EXPECT_EQ(inodeOf(path), before);
    EXPECT_FALSE(std::filesystem::exists(dir.folder() + "EMP1Copia-20240503-1430.GDB"));
    EXPECT_FALSE(header(path).shutDown) << header(path).attributes;
    EXPECT_EQ(rowsOf(path, "SELECT COUNT(*), MAX(ID) FROM ASIENTOS"),
              std::vector<std::string>{"20|19"});
    EXPECT_EQ(adminRows("SELECT FECHAULTRESTORE FROM EMPRESAS"),
              std::vector<std::string>{"<null>"});
    EXPECT_TRUE(DatabaseServiceRuns());
    EXPECT_EQ(JournalsIn(install), std::vector<std::string>{});
    EXPECT_EQ(datos().FailuresSinceRunBegan(), 1);
}

}  // namespace
}  // namespace krv::test
