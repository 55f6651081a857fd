// Settings file reader and the date and number routines.
#include "settings/TGlobal.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <optional>

#include "fakes/RecordingSinks.h"
#include "platform/TrustedFile.h"
#include "support/TempDir.h"

namespace krv {
namespace {

using test::RecordingBoxes;
using test::TempDir;
namespace fs = std::filesystem;

// The texts the reader shows in its message boxes. They are compared byte for byte with what
// RecordingBoxes recorded, accents included.
constexpr const char* kNotFound = "No se encontró el archivo ADMINBD.inf";
constexpr const char* kBadParameters = "Parámetros Incorrectos del Archivo ADMINBD.inf";

// Holds one file's content and the settings and boxes expected after a single read. The name also
// names the generated test, so it must be unique and use only letters, digits and underscores, as
// GoogleTest requires.
struct SettingsCase {
    const char* name;
    std::string file;
    std::string server;
    std::string adminDatabase;
    std::string backupFolder;
    std::vector<std::string> boxes;
};

// GoogleTest prints a failing parameter through this. Only the name is printed, so a case such as
// VeryLongLine, with 200000 characters of file, or one with raw bytes, does not flood the output.
void PrintTo(const SettingsCase& c, std::ostream* out) {
    *out << c.name;
}

class SettingsFileTest : public ::testing::TestWithParam<SettingsCase> {};

// Each case gets a fresh folder holding only ADMINBD.inf, one TGlobal over that folder and a
// single read. It then compares the three settings and every box shown, in order; an empty list
// means no box at all.
TEST_P(SettingsFileTest, ReadsAsSpecified) {
    const SettingsCase& c = GetParam();
    TempDir dir;
    dir.write("ADMINBD.inf", c.file);
    RecordingBoxes boxes;
    TGlobal global(boxes, dir.path());
    global.ReadAdminSettings();
    const InstallationSettings s = global.Settings();
    EXPECT_EQ(s.DatabaseServer, c.server);
    EXPECT_EQ(s.AdminDatabase, c.adminDatabase);
    EXPECT_EQ(s.BackupFolder, c.backupFolder);
    EXPECT_EQ(boxes.shown, c.boxes);
}

// A text with its NUL bytes.
template <std::size_t N>
std::string bytes(const char (&literal)[N]) {
    // N counts the literal's final NUL, so N - 1 drops only that one. The length-taking
    // constructor keeps NULs inside the text, where the const char* one would stop: bytes("a\0b")
    // has three characters, std::string("a\0b") has one.
    return std::string(literal, N - 1);
}

#ifdef _WIN32
// The backup folder expected after any read that met no RUTABACKUP line.
const std::string kDefault = "C:\\Datos KRV\\Backups\\";
#else
const std::string kDefault = "/srv/datos-krv/Backups/";
#endif

// The cases pin the reader's rules. SERVIDOR, RUTABD and RUTABACKUP match in any case when "="
// follows at once, on a line trimmed of blanks and control characters. A value is trimmed at its
// ends only and may hold "=" and blanks. CR, LF or CRLF end a line, and a later line overrides an
// earlier one. AdminDatabase is server, ":" and path, even with no path. An empty or blank server
// becomes localhost. A file without SERVIDOR shows kBadParameters.
INSTANTIATE_TEST_SUITE_P(
    Cases, SettingsFileTest,
    ::testing::Values(
        SettingsCase{"ServerFirst",
                     "SERVIDOR=srvdatos\r\nRUTABD=/datos/admin.gdb\r\n",
                     "srvdatos",
                     "srvdatos:/datos/admin.gdb",
                     kDefault,
                     {}},
        SettingsCase{"PathFirst",
                     "RUTABD=/datos/admin.gdb\nSERVIDOR=srvdatos\n",
                     "srvdatos",
                     "srvdatos:/datos/admin.gdb",
                     kDefault,
                     {}},
        SettingsCase{"KeysAnyCaseBlanksAround",
                     "  Servidor=srvdatos  \r\n\trutabd= /a b/x.gdb \r\n",
                     "srvdatos",
                     "srvdatos:/a b/x.gdb",
                     kDefault,
                     {}},
        SettingsCase{"ValuesKeepTheirCase",
                     "SERVIDOR=SrvDatos\nRUTABACKUP=/Copias/Diarias\n",
                     "SrvDatos",
                     "SrvDatos:",
                     "/Copias/Diarias",
                     {}},
        SettingsCase{"SpaceBeforeEqualsIsNotAKey",
                     "SERVIDOR = srvdatos\n",
                     "",
                     "",
                     kDefault,
                     {kBadParameters}},
        SettingsCase{"ServerWithoutPathEndsInColon", "SERVIDOR=srv\n", "srv", "srv:", kDefault, {}},
        SettingsCase{"EmptyBackupFolderLine", "SERVIDOR=s\nRUTABACKUP=\n", "s", "s:", "", {}},
        SettingsCase{
            "LastLineWins",
            "SERVIDOR=a\nRUTABACKUP=/one\nRUTABACKUP=/two\nSERVIDOR=b\nRUTABD=/x\nRUTABD=/y\n",
            "b",
            "b:/y",
            "/two",
            {}},
        SettingsCase{"ValueMayHoldEqualsAndBlanks",
                     "SERVIDOR=host\nRUTABD=/a=b c/d.gdb\n",
                     "host",
                     "host:/a=b c/d.gdb",
                     kDefault,
                     {}},
        SettingsCase{"OtherLinesIgnored",
                     "PREDETERMINADO=1\nRUTACLBD=/x\n[seccion]\n; nota\nSERVIDOR=h\n",
                     "h",
                     "h:",
                     kDefault,
                     {}},
        SettingsCase{"EmptyFile", "", "", "", kDefault, {kBadParameters}},
        SettingsCase{"NoLineEnds", "SERVIDOR=h", "h", "h:", kDefault, {}},
        // Never ":path", which the client library would open with its embedded engine.
        SettingsCase{"EmptyServerMeansThisMachine",
                     "SERVIDOR=\nRUTABD=/a.gdb\n",
                     "localhost",
                     "localhost:/a.gdb",
                     kDefault,
                     {}},
        SettingsCase{"BlankServerMeansThisMachine",
                     "SERVIDOR= \t \nRUTABD=/a.gdb\n",
                     "localhost",
                     "localhost:/a.gdb",
                     kDefault,
                     {}},
        SettingsCase{"OldMacLineEnds", "SERVIDOR=h\rRUTABD=/p\r", "h", "h:/p", kDefault, {}},
        SettingsCase{"BinaryGarbage",
                     bytes("\x00\xff\xfe\x01SERVIDOR=x\x00\n\x7f\x80"),
                     "",
                     "",
                     kDefault,
                     {kBadParameters}},
        SettingsCase{"ControlCharactersTrimmed",
                     bytes("\x01\tSERVIDOR=h\x02\x00\n"),
                     "h",
                     "h:",
                     kDefault,
                     {}},
        SettingsCase{"VeryLongLine",
                     "SERVIDOR=h\nRUTABACKUP=/" + std::string(200000, 'x') + "\n",
                     "h",
                     "h:",
                     "/" + std::string(200000, 'x'),
                     {}}),
    [](const auto& instance) { return std::string(instance.param.name); });

// Each case spoils the file's trust in one way, and the read must then set no database and show
// one box. ASSERT_EQ returns from the whole test, not from one turn of the loop, so a run without
// root ends at the chown.
TEST(SettingsFile, FileOthersCouldWriteIsNotUsed) {
    struct Case {
        const char* what;
        fs::perms mode;
        bool foreignOwner;
        std::string why;
    };
    // 0664 adds write for the group only and 0646 for others only, so each bit is refused on its
    // own. 0644 is acceptable, so in the last case only the owner is at fault.
    const Case cases[] = {
        {"group-writable", fs::perms(0664), false, TrustText::kWritableByOthers},
        {"world-writable", fs::perms(0646), false, TrustText::kWritableByOthers},
        {"owned by another user", fs::perms(0644), true, TrustText::kForeignOwner},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        dir.write("ADMINBD.inf", "SERVIDOR=h\nRUTABD=/a.gdb\n");
        const fs::path file = dir.path() / "ADMINBD.inf";
        // fs::permissions replaces the whole mode by default, whatever mode TempDir::write left on
        // the file.
        fs::permissions(file, c.mode);
        if (c.foreignOwner) {
            ASSERT_EQ(::chown(file.c_str(), 65534, 65534), 0) << "the tests run as root";
        }
        RecordingBoxes boxes;
        TGlobal global(boxes, dir.path());
        global.ReadAdminSettings();
        EXPECT_EQ(global.Settings().AdminDatabase, "");
        // The reason text runs straight into the path again, with nothing between them.
        EXPECT_EQ(boxes.shown,
                  (std::vector<std::string>{SettingsText::kSettingsRefused + file.string() + ": " +
                                            c.why + file.string()}));
    }
}

// A spare copy anyone may write counts as absent. ADMINBD.inf is not made from it, and the box is
// the plain not-found text with no refusal reason.
TEST(SettingsFile, SpareCopyOthersCouldWriteIsNotCopied) {
    TempDir dir;
    dir.write("ADMINBD.cop", "SERVIDOR=h\nRUTABD=/a.gdb\n");
    fs::permissions(dir.path() / "ADMINBD.cop", fs::perms(0666));
    RecordingBoxes boxes;
    TGlobal global(boxes, dir.path());
    global.ReadAdminSettings();
    EXPECT_FALSE(dir.exists("ADMINBD.inf"));
    EXPECT_EQ(boxes.shown, (std::vector<std::string>{SettingsText::kFileNotFound}));
}

// A folder others may write is refused before anything in it is believed: a planted
// spare copy is not copied into place as root's own file, and a settings file in it,
// however trusted itself, is not read.
TEST(SettingsFile, InstallationFolderOthersCouldWriteIsNotUsed) {
    struct Case {
        const char* what;
        fs::perms mode;
        bool foreignOwner;
        const char* why;  // empty: the folder is used
    };
    // Setgid without group write (2750) is accepted, while the sticky bit does not make 1777
    // acceptable. Only ADMINBD.cop is written, so an accepted folder shows up as the copy being
    // taken in and read as h:/a.gdb.
    const Case cases[] = {
        {"root's, 0755", fs::perms(0755), false, ""},
        {"root's, group may read, 2750", fs::perms(02750), false, ""},
        {"group-writable, 2770", fs::perms(02770), false, TrustText::kWritableByOthers},
        {"world-writable and sticky, 1777", fs::perms(01777), false, TrustText::kWritableByOthers},
        {"owned by another user", fs::perms(0755), true, TrustText::kForeignOwner},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        dir.write("ADMINBD.cop", "SERVIDOR=h\nRUTABD=/a.gdb\n");
        // The mode is set after the copy is written, so a restrictive mode cannot block the test's
        // own write. TempDir's destructor gives the owner access back before removing the folder.
        fs::permissions(dir.path(), c.mode);
        if (c.foreignOwner) {
            ASSERT_EQ(::chown(dir.path().c_str(), 65534, 65534), 0) << "the tests run as root";
        }
        RecordingBoxes boxes;
        TGlobal global(boxes, dir.path());
        global.ReadAdminSettings();
        if (std::string(c.why).empty()) {
            EXPECT_EQ(global.Settings().AdminDatabase, "h:/a.gdb");
            EXPECT_TRUE(boxes.shown.empty());
            continue;
        }
        EXPECT_FALSE(dir.exists("ADMINBD.inf")) << "the spare copy was taken in";
        EXPECT_EQ(global.Settings().AdminDatabase, "");
        EXPECT_EQ(boxes.shown,
                  (std::vector<std::string>{SettingsText::kFolderRefused + dir.path().string() +
                                            ": " + c.why + dir.path().string()}));
    }
}

// The second file has RUTABD but no SERVIDOR. The server and AdminDatabase keep h and h:/a.gdb, so
// the new path is not joined to the old server. No box appears, because a server line was met
// before.
TEST(SettingsFile, AdminDatabaseOutlivesAReadWithoutServer) {
    TempDir dir;
    RecordingBoxes boxes;
    TGlobal global(boxes, dir.path());
    dir.write("ADMINBD.inf", "SERVIDOR=h\nRUTABD=/a.gdb\nRUTABACKUP=/b\n");
    global.ReadAdminSettings();
    dir.write("ADMINBD.inf", "RUTABD=/other.gdb\n");
    global.ReadAdminSettings();
    const InstallationSettings s = global.Settings();
    EXPECT_EQ(s.DatabaseServer, "h");
    EXPECT_EQ(s.AdminDatabase, "h:/a.gdb");
    EXPECT_EQ(s.BackupFolder, kDefault) << "the folder goes back to its default at every read";
    EXPECT_TRUE(boxes.shown.empty());
}

// With the file gone and no ADMINBD.cop, the read shows kNotFound and changes nothing. Unlike a
// read of a file, BackupFolder keeps /b instead of going back to kDefault.
TEST(SettingsFile, MissingFileWithoutSpareCopyKeepsSettings) {
    TempDir dir;
    RecordingBoxes boxes;
    TGlobal global(boxes, dir.path());
    dir.write("ADMINBD.inf", "SERVIDOR=h\nRUTABD=/a.gdb\nRUTABACKUP=/b\n");
    global.ReadAdminSettings();
    std::filesystem::remove(dir.path() / "ADMINBD.inf");
    global.ReadAdminSettings();
    EXPECT_EQ(boxes.shown, std::vector<std::string>{kNotFound});
    EXPECT_EQ(global.Settings().BackupFolder, "/b");
    EXPECT_EQ(global.Settings().AdminDatabase, "h:/a.gdb");
    EXPECT_FALSE(dir.exists("ADMINBD.inf"));
}

// Only ADMINBD.cop exists. It is copied byte for byte to ADMINBD.inf, which is then read as usual,
// with no box.
TEST(SettingsFile, MissingFileIsRestoredFromSpareCopy) {
    TempDir dir;
    RecordingBoxes boxes;
    TGlobal global(boxes, dir.path());
    dir.write("ADMINBD.cop", "SERVIDOR=copia\nRUTABD=/c.gdb\n");
    global.ReadAdminSettings();
    EXPECT_TRUE(boxes.shown.empty());
    EXPECT_EQ(global.Settings().AdminDatabase, "copia:/c.gdb");
    EXPECT_EQ(dir.read("ADMINBD.inf"), "SERVIDOR=copia\nRUTABD=/c.gdb\n");
    // No temporary file is left behind.
    int entries = 0;
    // Two entries are expected: ADMINBD.cop and the new ADMINBD.inf. A third would be a leftover
    // of the copy.
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir.path())) {
        ++entries;
    }
    EXPECT_EQ(entries, 2);
}

// With both files present, ADMINBD.inf is read and left as it was, and the copy's server is never
// seen.
TEST(SettingsFile, SpareCopyNeverReplacesAnExistingFile) {
    TempDir dir;
    RecordingBoxes boxes;
    TGlobal global(boxes, dir.path());
    dir.write("ADMINBD.inf", "SERVIDOR=propio\n");
    dir.write("ADMINBD.cop", "SERVIDOR=copia\n");
    global.ReadAdminSettings();
    EXPECT_EQ(global.Settings().DatabaseServer, "propio");
    EXPECT_EQ(dir.read("ADMINBD.inf"), "SERVIDOR=propio\n");
}

TEST(SettingsFile, UnreadableFileReportsNotFoundAndKeepsWhatWasRead) {
    // A folder under the settings file's name opens but cannot be read: a read error.
    TempDir dir;
    RecordingBoxes boxes;
    TGlobal global(boxes, dir.path());
    dir.write("ADMINBD.inf", "SERVIDOR=h\nRUTABD=/a.gdb\nRUTABACKUP=/b\n");
    global.ReadAdminSettings();
    std::filesystem::remove(dir.path() / "ADMINBD.inf");
    std::filesystem::create_directory(dir.path() / "ADMINBD.inf");
    // Unlike a missing file, this read resets BackupFolder to kDefault before it fails, while
    // AdminDatabase keeps h:/a.gdb. The box is still kNotFound.
    global.ReadAdminSettings();
    EXPECT_EQ(boxes.shown, std::vector<std::string>{kNotFound});
    EXPECT_EQ(global.Settings().AdminDatabase, "h:/a.gdb");
    EXPECT_EQ(global.Settings().BackupFolder, kDefault);
}

// Reads without, with, and again without SERVIDOR give only the first read's kBadParameters box.
// Once a server line has been read, a later file lacking one is silent.
TEST(SettingsFile, BadParametersBoxOnlyUntilAServerLineWasMet) {
    TempDir dir;
    RecordingBoxes boxes;
    TGlobal global(boxes, dir.path());
    dir.write("ADMINBD.inf", "RUTABD=/a.gdb\n");
    global.ReadAdminSettings();
    dir.write("ADMINBD.inf", "SERVIDOR=h\n");
    global.ReadAdminSettings();
    dir.write("ADMINBD.inf", "RUTABD=/a.gdb\n");
    global.ReadAdminSettings();
    EXPECT_EQ(boxes.shown, std::vector<std::string>{kBadParameters});
}

// What the console front ends say before they start: the file, the folder looked in and
// what is wrong, or nothing; no box, and nothing changes (the spare copy is put in place
// by the read itself, after its folder is checked).
TEST(SettingsFile, ConsoleProblemNamesTheFileAndTheFolderAndChangesNothing) {
    struct Case {
        const char* name;
        std::optional<std::string> file;  // none: no ADMINBD.inf
        std::optional<std::string> spare;
        bool folderAsFile;
        std::string problem;  // "@" for the folder
    };
    // The spare-copy case reports no problem yet leaves ADMINBD.inf absent. A folder named
    // ADMINBD.inf fails at opening on Windows and at reading elsewhere, hence two texts.
    const Case cases[] = {
        {"no file", std::nullopt, std::nullopt, false,
         "settings file ADMINBD.inf not found in @ (nor its spare copy ADMINBD.cop); krvbackup "
         "reads it from the folder it runs in, its installation folder"},
        {"spare copy only", std::nullopt, "SERVIDOR=h\n", false, ""},
#ifdef _WIN32
        // Windows opens no folder as a file.
        {"a folder of its name", std::nullopt, std::nullopt, true,
         "settings file ADMINBD.inf in @ cannot be opened (check its owner and permissions)"},
#else
        {"a folder of its name", std::nullopt, std::nullopt, true,
         "settings file ADMINBD.inf in @ could not be read to its end"},
#endif
        {"no server", "RUTABD=/a.gdb\n", std::nullopt, false,
         "settings file ADMINBD.inf in @ names no database server (no SERVIDOR= line)"},
        {"good", "SERVIDOR=h\nRUTABD=/a.gdb\n", std::nullopt, false, ""},
    };
    for (const Case& c : cases) {
        TempDir dir;
        if (c.file) {
            dir.write("ADMINBD.inf", *c.file);
        }
        if (c.spare) {
            dir.write("ADMINBD.cop", *c.spare);
        }
        if (c.folderAsFile) {
            fs::create_directory(dir.path() / "ADMINBD.inf");
        }
        RecordingBoxes boxes;
        // Named with a final separator and through ".": the folder is shown plain.
        const TGlobal global(boxes, dir.path() / "sub" / ".." / "");
        fs::create_directory(dir.path() / "sub");
        std::string problem = c.problem;
        // Only the first "@" is replaced, and each text holds at most one; the texts without a
        // problem are empty.
        if (const std::size_t at = problem.find('@'); at != std::string::npos) {
            problem.replace(at, 1, dir.path().string());
        }
        EXPECT_EQ(global.SettingsFileProblem(), problem) << c.name;
        EXPECT_TRUE(boxes.shown.empty()) << c.name;
        // An optional converts to true when it holds a value, so ADMINBD.inf must exist exactly
        // when the case wrote it or made a folder of that name.
        EXPECT_EQ(dir.exists("ADMINBD.inf"), c.file || c.folderAsFile) << c.name;
    }
}

struct ZeroPadCase {
    long long number;
    int width;
    std::string expected;
};

TEST(DateRoutines, ZeroPad) {
    // The expected results show ZeroPad keeping the number's last width digits and filling on the
    // left with zeros: 123 at width 2 gives 23, and 5 at width 4 gives 0005.
    const ZeroPadCase cases[] = {
        {7, 2, "07"}, {2024, 4, "2024"}, {2024, 2, "24"}, {123, 2, "23"},
        {0, 2, "00"}, {5, 4, "0005"},    {12, 2, "12"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(TGlobal::ZeroPad(c.number, c.width), c.expected) << c.number << "/" << c.width;
    }
}

// DateToMDY writes the month and day at two digits and the year at four, month first, so March 5
// gives 03/05/2024 and not 05/03/2024.
TEST(DateRoutines, DateToMDYIsMonthFirstWhateverTheLocale) {
    LocalDateTime d;
    d.year = 2024;
    d.month = 3;
    d.day = 5;
    EXPECT_EQ(TGlobal::DateToMDY(d), "03/05/2024");
    d.month = 12;
    d.day = 31;
    EXPECT_EQ(TGlobal::DateToMDY(d), "12/31/2024");
    EXPECT_EQ(TGlobal::DayOfDate(d), 31);
    EXPECT_EQ(TGlobal::MonthOfDate(d), 12);
    EXPECT_EQ(TGlobal::YearOfDate(d), 2024);
}

}  // namespace
}  // namespace krv
