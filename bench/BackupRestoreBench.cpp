// Benchmark, not a test: how much slower a backup and a restore are when IBBackup and
// IBRestore ask the server for them than when the server's own gbak is asked through its
// service manager (fbsvcmgr), and how much memory our process needs meanwhile.
//
//   krvbench generate FOLDER SIZE_MB   makes FOLDER/BENCH.FDB, a dialect 1 database of
//                                      at least SIZE_MB megabytes, through the server
//   krvbench run FOLDER [ROUNDS]       times both ways, ROUNDS times each (default 3)
//
// The SYSDBA login comes from ISC_USER and ISC_PASSWORD (scripts/firebird-env.sh); fbsvcmgr
// reads them from the environment too. FOLDER must be one that the server can write.
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "base/KrvError.h"
#include "server/TBackupRequest.h"
#include "server/TDatabaseConnection.h"
#include "server/TRestoreRequest.h"

// Declared so that posix_spawnp below can hand this process's whole environment to fbsvcmgr,
// ISC_USER and ISC_PASSWORD included.
extern char** environ;

namespace krv {
namespace {

// Read again on every call. It throws KrvError when the variable is unset or empty, so generate
// and run stop before any connection is tried, and main reports the error with status 1.
std::string password() {
    const char* value = std::getenv("ISC_PASSWORD");
    if (value == nullptr || *value == '\0') {
        throw KrvError("ISC_PASSWORD is not set: source scripts/firebird-env.sh");
    }
    return value;
}

// The size in bytes, or -1 when stat fails (for example, no such file). Callers take a negative
// value to mean that the database does not exist yet.
long long fileSize(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 ? static_cast<long long>(info.st_size) : -1;
}

// Every connection goes to the server on localhost as SYSDBA in dialect 1. Dialect 1 is what lets
// the inserts in generate write their string literals in double quotes.
void connect(TDatabaseConnection& connection, const std::string& path) {
    connection.DatabaseName = "localhost:" + path;
    connection.UserName = "SYSDBA";
    connection.Password = password();
    connection.SQLDialect = 1;
    connection.Open();
}

// mkdir's result is ignored, so an existing FOLDER is reused. The chmod that follows sets 0777
// whatever the umask took off the mode given to mkdir.
void generate(const std::string& folder, long long megabytes) {
    ::mkdir(folder.c_str(), 0777);
    ::chmod(folder.c_str(), 0777);
    const std::string path = folder + "/BENCH.FDB";
    const auto client = FbClient::Load();
    // Only a missing file is created and given its table and index. An existing one is grown
    // further, so generate can be run again with a larger SIZE_MB.
    if (fileSize(path) < 0) {
        TDatabaseConnection::CreateDatabase(client, "localhost:" + path, "SYSDBA", password(), 8192,
                                            1);
        TDatabaseConnection connection(client);
        connect(connection, path);
        connection.Execute(
            "CREATE TABLE MOVIMIENTOS (ID INTEGER NOT NULL PRIMARY KEY, CUENTA VARCHAR(20), "
            "DESCRIPCION VARCHAR(200), VALOR NUMERIC(15,2), FECHA DATE, REFERENCIA CHAR(36))",
            false);
        connection.Execute("CREATE INDEX MOVIMIENTOS_CUENTA ON MOVIMIENTOS (CUENTA)", false);
    }
    TDatabaseConnection connection(client);
    connect(connection, path);
    // Each pass adds 200000 rows and then measures the file again. The product is computed in long
    // long, so large sizes do not overflow; for example, SIZE_MB 500 stops once the file reaches
    // 524288000 bytes. With a SIZE_MB of 0 or less, no rows are added.
    while (fileSize(path) < megabytes * 1024 * 1024) {
        // MAX(ID) makes the new IDs continue after the highest existing one, across passes and
        // across runs of generate. CUENTA takes one of 997 values, so the index on it holds many
        // duplicates.
        connection.Execute(
            "EXECUTE BLOCK AS DECLARE I INTEGER; DECLARE N INTEGER; BEGIN "
            "SELECT COALESCE(MAX(ID), 0) FROM MOVIMIENTOS INTO :I; N = I + 200000; "
            "WHILE (I < N) DO BEGIN I = I + 1; "
            "INSERT INTO MOVIMIENTOS VALUES (:I, \"1105\" || MOD(:I, 997), "
            "\"Movimiento \" || :I || \" \" || UUID_TO_CHAR(GEN_UUID()) || \" \" || "
            "UUID_TO_CHAR(GEN_UUID()), MOD(:I * 7919, 1000000) / 100.0, "
            "cast(\"01/01/2020\" as date) + MOD(:I, 1800), UUID_TO_CHAR(GEN_UUID())); "
            "END END",
            false);
        // Progress in whole megabytes after each pass, flushed so that it shows at once even when
        // stdout is a pipe.
        std::printf("  %s: %lld MB\n", path.c_str(), fileSize(path) / (1024 * 1024));
        std::fflush(stdout);
    }
}

// Runs a request the way the passes do, output lines dropped.
void runRequest(TServiceRequest& request) {
    // SetActive(false) runs whether the request succeeds or throws. The same request object is run
    // again in every round, so it must not stay active after a failure.
    try {
        request.SetActive(true);
        request.ServiceStart();
        // Every output line is read and discarded. The loop ends only when the request reports
        // that its output has finished.
        while (!request.OutputFinished()) {
            request.ReadOutputLine();
        }
    } catch (...) {
        request.SetActive(false);
        throw;
    }
    request.SetActive(false);
}

// The largest ru_maxrss of any single fbsvcmgr child over the whole run, not a sum. It is updated
// after each wait4.
long peakOfChildren = 0;  // kilobytes

// Runs fbsvcmgr with the arguments, its output dropped; fails unless it succeeds.
void runFbsvcmgr(const std::vector<std::string>& arguments) {
    // argv[0] is the program's name, then the service manager on localhost, then the action's own
    // arguments.
    std::vector<std::string> all = {"fbsvcmgr", "localhost:service_mgr"};
    all.insert(all.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (auto& a : all) {
        // The pointers point into `all`, which must outlive the spawn. std::string::data() is
        // writable here, as posix_spawnp's char* const[] requires.
        argv.push_back(a.data());
    }
    // posix_spawnp needs the argument list to end with a null pointer.
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child's standard output goes to /dev/null, so its verbose lines do not mix with the
    // table of times. Its standard error is left alone, so its errors still show.
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    // posix_spawnp searches PATH for fbsvcmgr and returns an error number instead of setting
    // errno.
    const int spawned = ::posix_spawnp(&pid, "fbsvcmgr", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        throw KrvError("cannot run fbsvcmgr");
    }
    int status = 0;
    // wait4 fills in the resource usage of this one child, which gives each fbsvcmgr's peak memory
    // on its own.
    rusage usage{};
    ::wait4(pid, &status, 0, &usage);
    peakOfChildren = std::max(peakOfChildren, usage.ru_maxrss);
    // Exiting with a nonzero status and being killed by a signal both count as failure. The peak
    // is recorded before the throw.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        throw KrvError("fbsvcmgr failed");
    }
}

// Wall-clock seconds on the monotonic clock. For fbsvcmgr, this includes starting the process.
double secondsOf(const std::function<void()>& work) {
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The vector is taken by value, so sorting does not reorder the caller's per-round list. With an
// even count, the upper middle value is chosen: with 4 values it is index 2, the third smallest.
double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

void run(const std::string& folder, int rounds) {
    const std::string database = folder + "/BENCH.FDB";
    // run only reads the database; it never creates it.
    if (fileSize(database) < 0) {
        throw KrvError("no " + database + ": run 'krvbench generate' first");
    }
    const auto client = FbClient::Load();
    const std::vector<std::string> login = {"user_name=SYSDBA", "password=" + password()};

    TBackupRequest backup(client);
    backup.ServerName = "localhost";
    backup.Params = login;
    backup.DatabaseName = database;
    // Each way writes and restores its own files, so the two never overwrite each other and their
    // sizes can be compared at the end.
    backup.BackupFile = {folder + "/ours.GBK"};
    backup.Verbose = true;

    TRestoreRequest restore(client);
    restore.Protocol = ServiceProtocol::Local;
    restore.Params = login;
    restore.DatabaseName = {folder + "/ours-restored.FDB"};
    restore.BackupFile = {folder + "/ours.GBK"};
    // These match gbak's -res_replace, -res_create, page size 8192 and -verbose, so both ways do
    // the same work.
    restore.Options = {RestoreOption::Replace, RestoreOption::CreateNewDB};
    restore.PageSize = 8192;
    restore.Verbose = true;

    const auto gbakBackup = [&] {
        runFbsvcmgr(
            {"-action_backup", "-dbname", database, "-bkp_file", folder + "/gbak.GBK", "-verbose"});
    };
    const auto gbakRestore = [&] {
        runFbsvcmgr({"-action_restore", "-bkp_file", folder + "/gbak.GBK", "-dbname",
                     folder + "/gbak-restored.FDB", "-res_replace", "-res_create", "-res_page_size",
                     "8192", "-verbose"});
    };

    std::printf("database %s: %lld MB, %d rounds\n", database.c_str(),
                fileSize(database) / (1024 * 1024), rounds);
    std::printf("%-6s %12s %12s %12s %12s\n", "round", "ours bkp s", "gbak bkp s", "ours res s",
                "gbak res s");
    std::vector<double> oursBackup, theirsBackup, oursRestore, theirsRestore;
    for (int round = 1; round <= rounds; ++round) {
        // Each round changes who goes first, so that neither always meets a warm cache.
        if (round % 2 == 1) {
            // Within a round, each restore reads the backup file written earlier in the same
            // round, so a backup must always come before its restore.
            oursBackup.push_back(secondsOf([&] { runRequest(backup); }));
            theirsBackup.push_back(secondsOf(gbakBackup));
            oursRestore.push_back(secondsOf([&] { runRequest(restore); }));
            theirsRestore.push_back(secondsOf(gbakRestore));
        } else {
            theirsBackup.push_back(secondsOf(gbakBackup));
            oursBackup.push_back(secondsOf([&] { runRequest(backup); }));
            theirsRestore.push_back(secondsOf(gbakRestore));
            oursRestore.push_back(secondsOf([&] { runRequest(restore); }));
        }
        std::printf("%-6d %12.2f %12.2f %12.2f %12.2f\n", round, oursBackup.back(),
                    theirsBackup.back(), oursRestore.back(), theirsRestore.back());
        std::fflush(stdout);
    }
    // RUSAGE_SELF counts only this process, not its children. The fbsvcmgr children are measured
    // separately through wait4.
    rusage self{};
    ::getrusage(RUSAGE_SELF, &self);
    std::printf("median %12.2f %12.2f %12.2f %12.2f\n", median(oursBackup), median(theirsBackup),
                median(oursRestore), median(theirsRestore));
    // Above 1 means ours is slower: for example, medians of 12 s and 10 s print 1.200.
    std::printf("backup:  ours / gbak = %.3f\n", median(oursBackup) / median(theirsBackup));
    std::printf("restore: ours / gbak = %.3f\n", median(oursRestore) / median(theirsRestore));
    std::printf("peak memory: ours %ld KB, fbsvcmgr %ld KB\n", self.ru_maxrss, peakOfChildren);
    // A missing file prints as -1.
    std::printf("backup files: ours %lld bytes, gbak %lld bytes\n", fileSize(folder + "/ours.GBK"),
                fileSize(folder + "/gbak.GBK"));
}

}  // namespace
}  // namespace krv

int main(int argc, char** argv) {
    // The program's name is left out, so args[0] is the command.
    const std::vector<std::string> args(argv + 1, argv + argc);
    try {
        if (args.size() == 3 && args[0] == "generate") {
            // A SIZE_MB that is not a number parses as 0, and then generate adds no rows.
            krv::generate(args[1], std::atoll(args[2].c_str()));
            return 0;
        }
        if ((args.size() == 2 || args.size() == 3) && args[0] == "run") {
            krv::run(args[1], args.size() == 3 ? std::atoi(args[2].c_str()) : 3);
            return 0;
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "krvbench: %s\n", e.what());
        return 1;
    }
    // Any other command or argument count gets the usage text and status 2.
    std::fprintf(stderr,
                 "usage: krvbench generate FOLDER SIZE_MB | krvbench run FOLDER [ROUNDS]\n");
    return 2;
}
