// The free-space guard on small volumes (tmpfs mounted by the test): a backup whose
// folder cannot hold the database plus the reserve is not made, and a rebuild whose
// volumes cannot hold what it writes is given up before the service is ever stopped;
// both say so in both logs, count as a failure and leave the row unstamped. With room
// enough, the turn is the normal one.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "Register.h"
#include "Volume.h"
#include "maintenance/space/FreeSpace.h"
#include "server/ServiceManager.h"
#include "support/RunProgram.h"

namespace krv::test {
namespace {

constexpr std::uint64_t kMiB = 1024 * 1024;

// Due for a backup at the next pass.
const std::map<std::string, std::string> kNeverBackedUp{
    {"REALIZABACKUP", "\"S\""}, {"DIAMESBACKUP", "\"00\""}, {"HORABACKUP01", "\"12:45\""}};

// An init script in /etc/init.d in front of the real database service (KRV_SERVICE names
// it) that writes each command it is given to a file, so that a test sees whether the
// service was ever stopped.
class RecordingService {
public:
    explicit RecordingService(const std::string& callsFile)
        : name_("krvtest-guard-" + std::to_string(::getpid())),
          script_("/etc/init.d/" + name_),
          callsFile_(callsFile) {
        std::ofstream out(script_);
        out << "#!/bin/sh\n# A stand-in for the database service in krvbackup's tests: remove it.\n"
               "echo \"$1\" >> '"
            << callsFile << "'\nexec " << kServiceScript << " \"$@\"\n";
        out.close();
        std::filesystem::permissions(script_, std::filesystem::perms::owner_all);
        ::setenv("KRV_SERVICE", name_.c_str(), 1);
    }
    ~RecordingService() {
        ::unsetenv("KRV_SERVICE");
        WaitForStrayServiceCommands(name_, std::chrono::minutes(2));
        std::filesystem::remove(script_);
        StartDatabaseService();
    }
    RecordingService(const RecordingService&) = delete;
    RecordingService& operator=(const RecordingService&) = delete;

    bool stopped() const {
        std::ifstream in(callsFile_);
        std::string call;
        while (std::getline(in, call)) {
            if (call == "stop") {
                return true;
            }
        }
        return false;
    }

private:
    std::string name_;
    std::string script_;
    std::string callsFile_;
};

std::uint64_t freeOn(const std::string& folder) {
    std::string error;
    const std::optional<VolumeSpace> space = VolumeOf(folder, error);
    if (!space) {
        throw std::runtime_error(folder + ": " + error);
    }
    return space->freeBytes;
}

// The guard's line for a folder: what must be written there and the reserve, against what
// the volume has free now.
std::string shortage(const char* refusal, const std::string& folders, std::uint64_t written,
                     std::uint64_t reserve) {
    const std::string folder = folders.substr(0, folders.find(' '));
    return std::string(refusal) + "001 - EMPRESA UNO: carpeta " + folders + ": se necesitan " +
           FormatBytes(written + reserve) + " (" + FormatBytes(written) + " a escribir + reserva " +
           FormatBytes(reserve) + "), libres " + FormatBytes(freeOn(folder));
}

class SpaceGuardTest : public RegisterFixture {
protected:
    SpaceGuardTest() { createRegister(true); }
};

// The backup folder on an 8 MiB volume; the reserve decides.
TEST_F(SpaceGuardTest, ABackupIsMadeOnlyWhenItsFolderHoldsTheDatabaseAndTheReserve) {
    struct Case {
        const char* reserve;
        bool made;
    };
    for (const Case& c :
         {Case{"7500K", false}, Case{"95%", false}, Case{"1M", true}, Case{"5%", true}}) {
        SCOPED_TRACE(c.reserve);
        TmpfsVolume volume(8 * kMiB);
        const std::string path =
            createCompanyDatabase(std::string("E") + c.reserve[0] + ".GDB", 200);
        const std::uint64_t size = *FileSizeOf(path);
        ASSERT_LT(size, 2 * kMiB);
        adminRows("DELETE FROM EMPRESAS");
        addCompany({1, "001", "EMPRESA UNO", "2019", path, kNeverBackedUp});
        writeSettings(volume.folder());
        ScopedEnv reserve("KRV_FREE_RESERVE", c.reserve);
        restartDatos();
        datos().BeginRun();

        datos().RealizarBackup();

        const std::string line =
            shortage(" Espacio libre insuficiente, no se hace Backup: ", volume.folder(), size,
                     FreeReserve::Parse(c.reserve).BytesOf(8 * kMiB));
        const bool backedUp = adminRows("SELECT FECHAULTBACKUP FROM EMPRESAS").at(0) != "<null>";
        EXPECT_EQ(backedUp, c.made);
        EXPECT_EQ(datos().FailuresSinceRunBegan(), c.made ? 0 : 1);
        EXPECT_EQ(contains(activityMessages(), line), !c.made) << line;
        EXPECT_EQ(contains(runLogMessages(volume.folder()), line), !c.made);
        bool anyBackup = false;
        for (const auto& entry : std::filesystem::directory_iterator(volume.folder())) {
            anyBackup = anyBackup || entry.path().extension() == ".GBK";
        }
        EXPECT_EQ(anyBackup, c.made);
    }
}

TEST_F(SpaceGuardTest, AReserveThatCannotBeReadBacksNothingUp) {
    const std::string path = createCompanyDatabase("EMP1.GDB", 10);
    addCompany({1, "001", "EMPRESA UNO", "2019", path, kNeverBackedUp});
    writeSettings(backupFolder);
    ScopedEnv reserve("KRV_FREE_RESERVE", "10 GB");
    datos().BeginRun();

    datos().RealizarBackup();

    const std::string line =
        " Espacio libre insuficiente, no se hace Backup: 001 - EMPRESA UNO: KRV_FREE_RESERVE=10 "
        "GB is not valid: a share of the volume (\"10%\") or a size (\"5G\", \"500M\", \"64K\", a "
        "number of bytes)";
    EXPECT_TRUE(contains(activityMessages(), line));
    EXPECT_TRUE(contains(runLogMessages(backupFolder), line));
    EXPECT_EQ(datos().FailuresSinceRunBegan(), 1);
    EXPECT_EQ(adminRows("SELECT FECHAULTBACKUP FROM EMPRESAS"), std::vector<std::string>{"<null>"});
}

// A rebuild writes a backup into the backup folder and a restored database beside the
// database: each volume must hold its share plus the reserve, and one volume that holds
// both, both. When one cannot, the service is never stopped and nothing moves.
TEST_F(SpaceGuardTest, ARebuildWithoutRoomIsGivenUpBeforeAnyStop) {
    values.ManualRun = true;
    enum class Where { DatabaseOnSmall, BackupsOnSmall, BothOnSmall };
    for (const Where where : {Where::DatabaseOnSmall, Where::BackupsOnSmall, Where::BothOnSmall}) {
        SCOPED_TRACE(static_cast<int>(where));
        TmpfsVolume small(12 * kMiB);
        const bool databaseOnSmall = where != Where::BackupsOnSmall;
        const std::string path = (databaseOnSmall ? small.folder() : dir.folder()) + "EMP1.GDB";
        CreateDatabase(client, path,
                       {"CREATE TABLE ASIENTOS (ID INTEGER NOT NULL PRIMARY KEY)",
                        "INSERT INTO ASIENTOS VALUES (1)"});
        const std::string backups =
            where == Where::DatabaseOnSmall ? backupFolder : small.folder() + "Backups/";
        std::filesystem::create_directories(backups);
        ::chmod(backups.c_str(), 0777);
        adminRows("DELETE FROM EMPRESAS");
        addCompany({1, "001", "EMPRESA UNO", "2019", path, kRebuildOn});
        writeSettings(backups);
        const std::uint64_t size = *FileSizeOf(path);
        const std::uint64_t free = freeOn(small.folder());
        // On one volume, room for one copy of the database beside the reserve, not for two;
        // otherwise not even for one.
        const std::uint64_t reserve =
            where == Where::BothOnSmall ? free - size - size / 2 : free - size / 2;
        ScopedEnv reserveSetting("KRV_FREE_RESERVE", std::to_string(reserve));
        const ino_t before = inodeOf(path);
        RecordingService service(dir.folder() + "service-calls");
        restartDatos();
        datos().BeginRun();

        datos().RealizarBackupRestore();

        const std::uint64_t written = where == Where::BothOnSmall ? 2 * size : size;
        const std::string folder = where == Where::DatabaseOnSmall ? small.folder()
                                   : where == Where::BackupsOnSmall
                                       ? backups
                                       : backups + " y " + small.folder();
        const std::string line =
            shortage(" Espacio libre insuficiente, no se reconstruye: ", folder, written, reserve);
        if (where == Where::BothOnSmall) {
            // Either copy alone would fit.
            ASSERT_GE(free, size + reserve);
        }
        EXPECT_TRUE(contains(activityMessages(), line)) << line;
        EXPECT_TRUE(contains(runLogMessages(backups), line));
        EXPECT_FALSE(service.stopped());
        EXPECT_EQ(JournalsIn(install), std::vector<std::string>{});
        EXPECT_EQ(inodeOf(path), before);
        EXPECT_EQ(datos().FailuresSinceRunBegan(), 1);
        EXPECT_EQ(adminRows("SELECT FECHAULTRESTORE FROM EMPRESAS"),
                  std::vector<std::string>{"<null>"});
        std::filesystem::remove(dir.folder() + "service-calls");
        std::filesystem::remove(backups + "Log Backup KRV 202405.txt");
    }
}

// With room, the rebuild on a small volume is the normal one: stopped, swapped, stamped.
TEST_F(SpaceGuardTest, ARebuildWithRoomIsMade) {
    values.ManualRun = true;
    TmpfsVolume small(32 * kMiB);
    const std::string path = small.folder() + "EMP1.GDB";
    CreateDatabase(client, path,
                   {"CREATE TABLE ASIENTOS (ID INTEGER NOT NULL PRIMARY KEY)",
                    "INSERT INTO ASIENTOS VALUES (1)"});
    addCompany({1, "001", "EMPRESA UNO", "2019", path, kRebuildOn});
    writeSettings(backupFolder);
    ScopedEnv reserve("KRV_FREE_RESERVE", "8M");
    const ino_t before = inodeOf(path);
    RecordingService service(dir.folder() + "service-calls");
    datos().BeginRun();

    datos().RealizarBackupRestore();

    EXPECT_TRUE(service.stopped());
    EXPECT_NE(inodeOf(path), before);
    EXPECT_EQ(inodeOf(small.folder() + "EMP1Copia-20240503-1430.GDB"), before);
    EXPECT_EQ(datos().FailuresSinceRunBegan(), 0);
    for (const std::string& line : activityMessages()) {
        EXPECT_EQ(line.find("Espacio libre insuficiente"), std::string::npos) << line;
    }
}

}  // namespace
}  // namespace krv::test

namespace krv::test {
namespace {

// The first loopback name of this machine other than localhost: the database server as
// another machine would be named, though it is this one. Empty when there is none.
std::string loopbackHostName() {
    char name[256] = {};
    if (::gethostname(name, sizeof name - 1) != 0) {
        return {};
    }
    addrinfo hints{};
    hints.ai_family = AF_INET;
    addrinfo* found = nullptr;
    if (::getaddrinfo(name, nullptr, &hints, &found) != 0) {
        return {};
    }
    const auto* address = reinterpret_cast<const sockaddr_in*>(found->ai_addr);
    const bool loopback = ntohl(address->sin_addr.s_addr) == INADDR_LOOPBACK;
    ::freeaddrinfo(found);
    return loopback && std::string(name) != "localhost" ? name : "";
}

// A server named as another machine: its files cannot be seen from here, so the backup
// pass says so once and backs up as before, whatever the reserve; the check looks at no
// volume.
TEST_F(SpaceGuardTest, TheFilesOfAnotherMachineAreNotCheckedAndThePassSaysSoOnce) {
    const std::string host = loopbackHostName();
    if (host.empty()) {
        GTEST_SKIP() << "this machine's name is not a loopback address";
    }
    addCompany(
        {1, "001", "EMPRESA UNO", "2019", createCompanyDatabase("EMP1.GDB", 10), kNeverBackedUp});
    addCompany(
        {2, "002", "EMPRESA DOS", "2019", createCompanyDatabase("EMP2.GDB", 10), kNeverBackedUp});
    install.write("ADMINBD.inf", "SERVIDOR=" + host + "\r\nRUTABD=" + adminPath +
                                     "\r\nRUTABACKUP=" + backupFolder + "\r\n");
    ScopedEnv reserve("KRV_FREE_RESERVE", "100%");
    datos().BeginRun();

    datos().RealizarBackup();

    const std::string line =
        " No se comprueba el espacio libre, los archivos estan en otra maquina: servidor " + host;
    const std::vector<std::string> messages = activityMessages();
    const std::vector<std::string> run = runLogMessages(backupFolder);
    EXPECT_EQ(std::count(messages.begin(), messages.end(), line), 1);
    EXPECT_EQ(std::count(run.begin(), run.end(), line), 1);
    EXPECT_EQ(datos().FailuresSinceRunBegan(), 0);
    EXPECT_EQ(adminRows("SELECT COUNT(*) FROM EMPRESAS WHERE FECHAULTBACKUP IS NOT NULL"),
              std::vector<std::string>{"2"});

    const Finished f =
        runProgram(KRV_EXECUTABLE, install, {"--check"}, 0, {}, {"KRV_FREE_RESERVE=100%"});
    // Stamped with the test clock of 2024: overdue, but nothing critical for the reserve.
    EXPECT_EQ(f.status, 1) << f.out << f.err;
    EXPECT_NE(
        f.out.find("\nfiles not looked at: the database server " + host + " is another machine\n"),
        std::string::npos)
        << f.out;
    EXPECT_EQ(f.out.find("free space"), std::string::npos) << f.out;
}

}  // namespace
}  // namespace krv::test
