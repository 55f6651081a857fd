// The platform's Windows files on the wine prefix's drive, with the real system calls:
// renames that never replace, the exchange made of three renames and put right after a
// cut at each of them, the installation lock held by a second process, trust read from
// an access list, files opened without following, the run log's code page, programs in a
// job object and the batch file through the command interpreter.
#include <windows.h>
// After windows.h:
#include <aclapi.h>
#include <sddl.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "logs/RunLogFile.h"
#include "maintenance/rebuild/BatchFile.h"
#include "platform/ChildProcess.h"
#include "platform/FileSystem.h"
#include "platform/InstallationLock.h"
#include "platform/TrustedFile-win32.h"
#include "platform/TrustedFile.h"
#include "support/TempDir.h"

#ifndef KRV_WIN_HELPER
#error "KRV_WIN_HELPER: the path of krv_win_helper.exe"
#endif

namespace krv {
namespace {

using test::TempDir;
namespace fs = std::filesystem;

// Gives the path in the narrow text form that the platform calls under test take; every path in
// these tests goes through it.
std::string Native(const fs::path& path) {
    return path.string();
}

// Made absolute because the helper is also started with the temporary folder as its working
// folder, where a relative path would no longer resolve.
std::string HelperPath() {
    return fs::absolute(KRV_WIN_HELPER).string();
}

// A refused rename must leave both files as they were, with their contents unchanged; a rename to
// a free name moves the content.
TEST(WindowsFiles, RenameNeverReplacesAnExistingFile) {
    TempDir dir;
    const std::string a = Native(dir.path() / "a.gdb");
    const std::string b = Native(dir.path() / "b.gdb");
    const std::string c = Native(dir.path() / "c.gdb");
    dir.write(a, "A");
    dir.write(b, "B");
    std::string error;
    EXPECT_FALSE(RenameNoReplace(a, b, error));
    EXPECT_NE(error, "");
    EXPECT_EQ(dir.read(a), "A");
    EXPECT_EQ(dir.read(b), "B");
    // Taken before the rename so the moved file can be compared with it: a copy-and-delete would
    // give a new identity and fail the last check.
    const std::string identity = FileIdentity(a);
    ASSERT_TRUE(RenameNoReplace(a, c, error)) << error;
    EXPECT_FALSE(PathExists(a));
    EXPECT_EQ(dir.read(c), "A");
    EXPECT_EQ(FileIdentity(c), identity) << "a rename keeps the file's identity";
}

// Covers two cases: a lock that goes away with its process, and a lock held by a process that is
// still running.
TEST(WindowsFiles, InstallationLockHeldByASecondProcess) {
    TempDir dir;
    const std::string path = Native(dir.path() / kInstallationLockName);
    ProgramRun run;
    run.argv = {HelperPath(), "hold-lock", path};
    run.limit = std::chrono::seconds(60);
    run.outputAfterExit = std::chrono::milliseconds(0);
    // The helper holds the lock until its input ends; the test looks while it does.
    bool sawHeld = false;
    bool sawRefused = false;
    std::string error;
    // Empty input makes the helper's read loop end at once, so it prints "held" and exits while
    // holding the lock only briefly.
    run.input = std::string();
    std::string heard;
    // A run of the helper with input that ends at once: it takes the lock, says so and
    // ends; the lock goes with it.
    run.onOutput = [&](std::string_view piece) { heard.append(piece); };
    const ProgramOutcome outcome = RunProgram(run);
    EXPECT_EQ(outcome.startError, 0);
    EXPECT_EQ(outcome.exitCode, 0);
    // Only the first four bytes are compared, because a line ending follows the word.
    EXPECT_EQ(heard.substr(0, 4), "held");
    EXPECT_FALSE(InstallationLock::HeldByAnother(path)) << "dropped when the process ended";

    // Held by a process that keeps running: refused here, free again once it is killed.
    ProcessId pid = -1;
    ASSERT_EQ(
        StartProgramInGroup({HelperPath(), "hold-lock", path, "forever"}, Native(dir.path()), pid),
        0);
    // The helper takes the lock some time after it starts, so this polls up to 3000 times with 10
    // ms pauses, about 30 s, before giving up.
    for (int look = 0; look < 3000 && !sawHeld; ++look) {
        sawHeld = InstallationLock::HeldByAnother(path);
        if (!sawHeld) {
            Sleep(10);
        }
    }
    ASSERT_TRUE(sawHeld);
    // When another process holds the lock, TryAcquire gives no lock and leaves `error` empty; the
    // next check relies on that to tell a refusal from a failure.
    sawRefused = !InstallationLock::TryAcquire(path, error).has_value();
    EXPECT_TRUE(sawRefused);
    EXPECT_EQ(error, "") << "held by another, not a failure";
    // The "forever" helper never ends by itself, so the lock is freed only by killing its group;
    // only after that may this process take it.
    KillProgramGroup(pid);
    std::optional<InstallationLock> mine = InstallationLock::TryAcquire(path, error);
    EXPECT_TRUE(mine.has_value()) << error;
}

// Windows' form of the trust rule on the drive: an access list that lets Everyone change
// the file makes it not believed; one that lets Everyone read it does not. (Wine keeps a
// file's access list as its POSIX mode, so Everyone is the one group it can hold; the
// other groups of the rule are tested on access lists below.)
TEST(WindowsTrust, WriteForEveryoneOnTheDriveIsRefused) {
    struct Case {
        DWORD rights;
        bool refused;
    };
    // Everyone is granted a write right in one case and a read right in the other, and only the
    // write right must make the file untrusted.
    for (const Case c : {Case{FILE_GENERIC_WRITE, true}, Case{FILE_GENERIC_READ, false}}) {
        SCOPED_TRACE(c.rights);
        TempDir dir;
        const std::string path = Native(dir.path() / "ADMINBD.inf");
        dir.write(path, "SERVIDOR=localhost\n");
        // Checked before any access entry is added, so a later refusal can only come from the
        // entry this loop adds.
        EXPECT_EQ(UntrustedReason(path), "") << "as made";
        BYTE sid[SECURITY_MAX_SID_SIZE];
        DWORD size = sizeof sid;
        // WinWorldSid is the well-known SID for Everyone.
        ASSERT_TRUE(CreateWellKnownSid(WinWorldSid, nullptr, sid, &size));
        EXPLICIT_ACCESSW access{};
        access.grfAccessPermissions = c.rights;
        access.grfAccessMode = GRANT_ACCESS;
        access.grfInheritance = NO_INHERITANCE;
        access.Trustee.TrusteeForm = TRUSTEE_IS_SID;
        access.Trustee.ptstrName = reinterpret_cast<LPWSTR>(sid);
        PACL old = nullptr;
        PSECURITY_DESCRIPTOR descriptor = nullptr;
        std::wstring wide = dir.path().wstring() + L"\\ADMINBD.inf";
        // The current list is read so that SetEntriesInAclW merges the new grant into it; without
        // it, the new list would hold only the Everyone entry.
        ASSERT_EQ(GetNamedSecurityInfoW(wide.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION,
                                        nullptr, nullptr, &old, nullptr, &descriptor),
                  ERROR_SUCCESS);
        PACL added = nullptr;
        ASSERT_EQ(SetEntriesInAclW(1, &access, old, &added), ERROR_SUCCESS);
        ASSERT_EQ(SetNamedSecurityInfoW(wide.data(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION,
                                        nullptr, nullptr, added, nullptr),
                  ERROR_SUCCESS);
        // `added` comes from SetEntriesInAclW and `descriptor` from GetNamedSecurityInfoW; `old`
        // points into `descriptor`, so it is not freed on its own.
        LocalFree(added);
        LocalFree(descriptor);
        if (c.refused) {
            // The expected refusal has the form "path: " followed by the writable-by-others text
            // and then the path again.
            EXPECT_EQ(UntrustedReason(path), path + ": " + TrustText::kWritableByOthers + path);
            EXPECT_NE(ReadBelievedFile(path).refusal, "");
        } else {
            EXPECT_EQ(UntrustedReason(path), "");
            EXPECT_EQ(ReadBelievedFile(path).text, "SERVIDOR=localhost\n");
        }
    }
}

// The rule on owners and access lists made with the system's own calls.
TEST(WindowsTrust, OwnersAndAccessListsAsTheRuleSaysThem) {
    // Sized to the largest SID so that any SID fits, and held by value so each Case keeps its own
    // copy.
    struct Sid {
        BYTE bytes[SECURITY_MAX_SID_SIZE];
        PSID get() { return bytes; }
    };
    auto wellKnown = [](WELL_KNOWN_SID_TYPE type) {
        Sid sid{};
        DWORD size = sizeof sid.bytes;
        // The result is not checked: a type the system does not know leaves an all-zero SID.
        CreateWellKnownSid(type, nullptr, sid.bytes, &size);
        return sid;
    };
    Sid user{};
    {
        HANDLE token = nullptr;
        ASSERT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token));
        BYTE info[512];
        DWORD size = 0;
        // TOKEN_USER is read into a fixed 512-byte buffer; the call fails, and the assertion stops
        // the test, if the buffer is too small.
        ASSERT_TRUE(GetTokenInformation(token, TokenUser, info, sizeof info, &size));
        CopySid(sizeof user.bytes, user.bytes, reinterpret_cast<TOKEN_USER*>(info)->User.Sid);
        CloseHandle(token);
    }
    Sid stranger{};
    {
        PSID parsed = nullptr;
        // A domain-style SID that is not the running user, used as the owner for the foreign-owner
        // case.
        ASSERT_TRUE(ConvertStringSidToSidA("S-1-5-21-1-2-3-1001", &parsed));
        CopySid(sizeof stranger.bytes, stranger.bytes, parsed);
        LocalFree(parsed);
    }
    struct Ace {
        WELL_KNOWN_SID_TYPE who;
        DWORD rights;
        BYTE flags;
    };
    struct Case {
        const char* what;
        Sid owner;
        bool folder;
        bool noList;
        std::vector<Ace> aces;
        FileTrust trust;
    };
    const Sid system = wellKnown(WinLocalSystemSid);
    const Sid admins = wellKnown(WinBuiltinAdministratorsSid);
    // Each case gives an owner, whether the object is a folder, whether to pass no list at all,
    // the allowed entries, and the trust expected from TrustOfAccess.
    const std::vector<Case> cases = {
        {"SYSTEM's, read by Users",
         system,
         false,
         false,
         {{WinBuiltinUsersSid, FILE_GENERIC_READ | FILE_GENERIC_EXECUTE, 0}},
         FileTrust::Trusted},
        {"the Administrators', theirs to change",
         admins,
         false,
         false,
         {{WinBuiltinAdministratorsSid, GENERIC_ALL, 0}},
         FileTrust::Trusted},
        {"the running user's", user, false, false, {}, FileTrust::Trusted},
        {"another user's", stranger, false, false, {}, FileTrust::ForeignOwner},
        {"Users may write",
         system,
         false,
         false,
         {{WinBuiltinUsersSid, FILE_WRITE_DATA, 0}},
         FileTrust::WritableByOthers},
        {"Authenticated Users may append",
         system,
         false,
         false,
         {{WinAuthenticatedUserSid, FILE_APPEND_DATA, 0}},
         FileTrust::WritableByOthers},
        {"Everyone may delete it",
         system,
         false,
         false,
         {{WinWorldSid, DELETE, 0}},
         FileTrust::WritableByOthers},
        {"Users may change its access list",
         admins,
         false,
         false,
         {{WinBuiltinUsersSid, WRITE_DAC, 0}},
         FileTrust::WritableByOthers},
        {"Users' write only for what is made inside",
         admins,
         false,
         false,
         {{WinBuiltinUsersSid, GENERIC_WRITE, INHERIT_ONLY_ACE | OBJECT_INHERIT_ACE}},
         FileTrust::Trusted},
        {"no access list: everyone may do anything",
         system,
         false,
         true,
         {},
         FileTrust::WritableByOthers},
        {"a drive's root: Users make subfolders",
         system,
         true,
         false,
         {{WinBuiltinUsersSid, FILE_ADD_SUBDIRECTORY | FILE_GENERIC_READ, 0},
          {WinAuthenticatedUserSid, FILE_ADD_SUBDIRECTORY, 0}},
         FileTrust::Trusted},
        {"a folder Users make files in",
         system,
         true,
         false,
         {{WinBuiltinUsersSid, FILE_ADD_FILE, 0}},
         FileTrust::WritableByOthers},
        {"a folder whose entries Everyone may delete",
         system,
         true,
         false,
         {{WinWorldSid, FILE_DELETE_CHILD, 0}},
         FileTrust::WritableByOthers},
    };
    // Each case gets a new, empty list, so entries from one case never reach the next; 1024 bytes
    // are enough for the two entries the largest case adds.
    for (Case c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<BYTE> buffer(1024);
        auto* acl = reinterpret_cast<PACL>(buffer.data());
        ASSERT_TRUE(InitializeAcl(acl, static_cast<DWORD>(buffer.size()), ACL_REVISION));
        for (const Ace& ace : c.aces) {
            Sid sid = wellKnown(ace.who);
            ASSERT_TRUE(AddAccessAllowedAceEx(acl, ACL_REVISION, ace.flags, ace.rights, sid.get()));
        }
        // Passing nullptr stands for a null DACL, which Windows reads as full access for everyone;
        // that is why the "no access list" case expects WritableByOthers.
        EXPECT_EQ(TrustOfAccess(c.owner.get(), c.noList ? nullptr : acl, c.folder), c.trust);
    }
}

TEST(WindowsFiles, OnlyARegularFileIsOpened) {
    TempDir dir;
    fs::create_directory(dir.path() / "carpeta");
    struct Case {
        std::string path;
        const char* refusal;
    };
    // A folder and the NUL device must both be refused with the not-regular text, in the form
    // "path: text".
    for (const Case& c : {Case{Native(dir.path() / "carpeta"), TrustText::kNotRegular},
                          Case{"NUL", TrustText::kNotRegular}}) {
        SCOPED_TRACE(c.path);
        try {
            OpenNoFollow(c.path, OpenMode::Read);
            // Reached only if OpenNoFollow returned instead of throwing RefusedFile.
            ADD_FAILURE() << "opened";
        } catch (const RefusedFile& e) {
            EXPECT_EQ(std::string(e.what()), c.path + ": " + c.refusal);
        }
    }
    const std::string file = Native(dir.path() / "log.txt");
    // AppendCreate must create the missing file, and what it creates must pass as a regular file.
    UniqueFd fd = OpenNoFollow(file, OpenMode::AppendCreate);
    EXPECT_TRUE(fd.valid());
    EXPECT_TRUE(IsRegularFile(file));
}

// The run log as the original wrote it: the ANSI code page (Windows-1252), CR LF.
TEST(WindowsRunLog, LinesInWindows1252EndedByCrLf) {
    TempDir dir;
    const std::string path = Native(dir.path() / "Log Backup KRV 202405.txt");
    {
        RunLogFile log(path);
        log.writeLine(" Compañía Año 2024: 5 €");
        // These characters have no place in the code page; the expected bytes show each one as a
        // single question mark.
        log.writeLine(" 中文");
        log.close();
    }
    // Each writeLine ends its line with CR LF, and the file is checked byte for byte.
    EXPECT_EQ(dir.read(path), std::string(" Compa\xF1\xED") + "a A\xF1o 2024: 5 \x80\r\n ??\r\n");
}

TEST(WindowsPrograms, OutputExitCodeInputAndTheLimit) {
    ProgramRun echo;
    echo.argv = {HelperPath(), "echo"};
    // The non-ASCII bytes must come back unchanged, because the helper puts its streams in binary
    // mode.
    echo.input = std::string("línea uno\nlínea dos\n");
    echo.limit = std::chrono::seconds(60);
    ProgramOutcome outcome = RunProgram(echo);
    EXPECT_EQ(outcome.startError, 0);
    EXPECT_EQ(outcome.exitCode, 0);
    EXPECT_EQ(outcome.output, "línea uno\nlínea dos\n");

    ProgramRun exits;
    exits.argv = {HelperPath(), "exit", "7"};
    exits.limit = std::chrono::seconds(60);
    outcome = RunProgram(exits);
    EXPECT_EQ(outcome.exitCode, 7);
    // A program that ends by itself within the limit must not be marked as overrun.
    EXPECT_FALSE(outcome.overran);

    ProgramRun spins;
    spins.argv = {HelperPath(), "spin"};
    // The spinning helper never ends, so only the 300 ms limit can end the run; `overran` tells it
    // apart from a normal exit.
    spins.limit = std::chrono::milliseconds(300);
    outcome = RunProgram(spins);
    EXPECT_TRUE(outcome.overran) << "killed at the limit";

    ProgramRun missing;
    missing.argv = {"C:\\no\\such\\program.exe"};
    missing.limit = std::chrono::seconds(60);
    // A program that cannot be started reports a nonzero start error instead of an exit code.
    EXPECT_NE(RunProgram(missing).startError, 0);
}

// "gfixonline.Bat" as the original ran it: through the command interpreter, the restore
// file (a path with blanks) its one argument, in the installation folder.
TEST(WindowsBatchFile, RunsThroughTheCommandInterpreterWithTheRestoreFile) {
    TempDir dir;
    // The path contains a blank, so it must reach the batch file as one quoted argument.
    const std::string restore = "C:\\Datos KRV\\EMP1Restore-20240503-1430.GDB";
    // `%~1` is the first argument without its surrounding quotes, and there is no blank before
    // `>`, so ran.txt holds exactly the path and CR LF; `exit /b 3` sets the status that is
    // checked below.
    dir.write(kBatchFileName, "@echo off\r\necho %~1> ran.txt\r\nexit /b 3\r\n");
    BatchFileStart start = BatchFile::Start(Native(dir.path()), restore);
    ASSERT_EQ(start.whyNotRun, "");
    ASSERT_FALSE(start.missing);
    ASSERT_TRUE(start.batch.has_value());
    // WaitAtMost gives the batch file's exit status when it ends within the limit.
    EXPECT_EQ(start.batch->WaitAtMost(std::chrono::seconds(60)), 3);
    EXPECT_EQ(dir.read("ran.txt"), restore + "\r\n");
}

TEST(WindowsBatchFile, OneStillRunningAtTheLimitIsKilled) {
    TempDir dir;
    // An endless `goto` loop, so the batch file ends only when it is killed at the limit.
    dir.write(kBatchFileName, "@echo off\r\n:again\r\ngoto again\r\n");
    BatchFileStart start = BatchFile::Start(Native(dir.path()), "x.gdb");
    ASSERT_TRUE(start.batch.has_value()) << start.whyNotRun;
    // No status is returned when the limit is reached first.
    EXPECT_EQ(start.batch->WaitAtMost(std::chrono::milliseconds(300)), std::nullopt);
}

TEST(WindowsBatchFile, MissingOrAFolderIsReported) {
    TempDir dir;
    // With no file of that name in the folder, `missing` is set.
    EXPECT_TRUE(BatchFile::Start(Native(dir.path()), "x.gdb").missing);
    // A folder with the batch file's name is not counted as missing; it is reported through
    // `whyNotRun` with the directory text instead.
    fs::create_directory(dir.path() / kBatchFileName);
    const BatchFileStart start = BatchFile::Start(Native(dir.path()), "x.gdb");
    EXPECT_FALSE(start.missing);
    EXPECT_EQ(start.whyNotRun, ProgramFileText::kDirectory);
}

}  // namespace
}  // namespace krv
