// The list of each company's backups (`--list`) from rows, folder names and state
// records, without a server or a disk: what the proofs' and the off-site copies' state
// files are taken to say of each backup, which files belong to which company, the text in
// 80 columns and the JSON's escaping.
#include "maintenance/restore/BackupList.h"

#include <gtest/gtest.h>

#include <map>
#include <sstream>

#include "base/Clock.h"
#include "maintenance/restore/JsonText.h"

namespace krv {
namespace {

// Turns a local calendar minute into seconds since the epoch through FixedClock::atLocal, so a
// record stamped with secondsAt(2024, 5, 3, 15, 2) is printed back by the list as "2024-05-03
// 15:02".
std::int64_t secondsAt(int year, int month, int day, int hour, int minute) {
    return std::chrono::duration_cast<std::chrono::seconds>(
               FixedClock::atLocal(year, month, day, hour, minute, 0).now().time_since_epoch())
        .count();
}

// An installation as the front end would read it: the folders' names and the files'
// sizes and times are a table; ARCHIVO is named as it stands.
struct Installation {
    // Keyed by full path. Both folderNames and fileStamp read this one map, so a file added with
    // file() is listed in its folder and also has a stamp.
    std::map<std::string, FileStamp> files;  // path -> size and time
    BackupListSources sources;

    // The callbacks capture this, so an Installation must stay where it was built. A copy or move
    // would keep std::function objects that still point into the old object's map.
    Installation() {
        sources.backupFolder = "/b/";
        // Lists only the entries directly inside the folder. For "/b/", the path "/b/x.GBK" gives
        // "x.GBK", while "/b/sub/x" and "/d/EMP1.GDB" are left out. "." and ".." come first, as a
        // real directory read returns them, so the code under test has to pass over them. The read
        // flag is always set to true.
        sources.folderNames = [this](const std::string& folder, bool& read) {
            read = true;
            std::vector<std::string> names{".", ".."};
            for (const auto& [path, stamp] : files) {
                // rfind with position 0 is a prefix test. The find for '/' past the prefix keeps
                // out anything in a subfolder.
                if (path.rfind(folder, 0) == 0 &&
                    path.find('/', folder.size()) == std::string::npos) {
                    names.push_back(path.substr(folder.size()));
                }
            }
            return names;
        };
        // A path missing from the map has no stamp, as for a file that is not on disk.
        sources.fileStamp = [this](const std::string& path) -> std::optional<FileStamp> {
            const auto found = files.find(path);
            return found == files.end() ? std::nullopt : std::optional<FileStamp>(found->second);
        };
        // The database path is ARCHIVO exactly as given, its name part comes from
        // BackupNames::NamePart, and the third field is left empty.
        sources.companyFiles = [](const std::string& archivo) {
            return BackupNames::CompanyFiles{archivo, BackupNames::NamePart(archivo), ""};
        };
    }
    // The defaults, 1000 bytes and time 100, are the size and time the proof records use in the
    // first test, so those records describe the file as it is now. Calling this again for a path
    // overwrites its entry.
    void file(const std::string& path, std::uint64_t bytes = 1000, std::int64_t seconds = 100) {
        files[path] = {bytes, seconds};
    }
    // backupNames is refilled on every call, so files added after construction are seen. The list
    // is then gathered over every row. The read flag set here is not looked at.
    BackupList list() {
        bool read = true;
        sources.backupNames = sources.folderNames(sources.backupFolder, read);
        return GatherBackupList(sources, sources.rows);
    }
};

// Each case builds a fresh installation with one company and one backup, then checks both the
// proof state and the proof line of the text. In these cases a record applies only when its path,
// size and time all match the file as it is now. A refusal of the state file gives Unknown even
// when a matching record exists.
TEST(BackupList, EachBackupsProofIsWhatTheStateFileSaysOfTheFileAsItIsNow) {
    // The moment of the proof, which the expected lines print back as 2024-05-03 15:02.
    const std::int64_t proved = secondsAt(2024, 5, 3, 15, 2);
    struct Case {
        const char* what;
        std::vector<VerifyRecord> records;
        std::string refusal;
        ListedProof::State state;
        std::string text;  // the proof's line, after "proof"
    };
    // The backup folder "/b/" joined with a name of the company whose ARCHIVO is /d/EMP1.GDB.
    const std::string file = "/b/EMP1-20240503-1430.GBK";
    // The detail's "tablas" and "registros" come out as "tables" and "records" in the expected
    // lines. A record with an empty result and a zero time, like a failure written at another
    // size, time or folder, is expected to read as not proved yet.
    const std::vector<Case> cases{
        {"no record", {}, "", ListedProof::State::NotProved, "not proved yet"},
        {"proved",
         {{file, 1000, 100, "c", kVerifyOk, proved, "12 tablas, 3456 registros"}},
         "",
         ListedProof::State::Proved,
         "proved on 2024-05-03 15:02, 12 tables, 3456 records"},
        {"proved by the rebuild that restored it",
         {{file, 1000, 100, "c", kVerifyByRebuild, proved, "2 tablas, 10 registros"}},
         "",
         ListedProof::State::Proved,
         "proved by a rebuild on 2024-05-03 15:02, 2 tables, 10 records"},
        {"failed",
         {{file, 1000, 100, "c", kVerifyFailed, proved, "gbak: ERROR: bad block"}},
         "",
         ListedProof::State::Failed,
         "failed on 2024-05-03 15:02: gbak: ERROR: bad block"},
        {"only the counts its backup wrote",
         {{file, 1000, 100, "c", "", 0, ""}},
         "",
         ListedProof::State::NotProved,
         "not proved yet"},
        {"proved when it had another size: a file made again since",
         {{file, 999, 100, "c", kVerifyOk, proved, "1 tablas, 1 registros"}},
         "",
         ListedProof::State::NotProved,
         "not proved yet"},
        {"proved when it had another time",
         {{file, 1000, 99, "c", kVerifyOk, proved, "1 tablas, 1 registros"}},
         "",
         ListedProof::State::NotProved,
         "not proved yet"},
        {"a file of that name in another folder",
         {{"/other/EMP1-20240503-1430.GBK", 1000, 100, "c", kVerifyOk, proved, "1 tablas"}},
         "",
         ListedProof::State::NotProved,
         "not proved yet"},
        {"the state file refused",
         {{file, 1000, 100, "c", kVerifyOk, proved, "1 tablas, 1 registros"}},
         "krvbackup-verify.state: writable by others",
         ListedProof::State::Unknown,
         "unknown (the proofs' state file is refused)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh installation for each case, so no case's records or refusal carry over into the
        // next.
        Installation in;
        in.sources.rows = {{"1", "001", "UNO", "2024", "/d/EMP1.GDB"}};
        in.file(file);
        in.sources.proofs = c.records;
        in.sources.proofsRefusal = c.refusal;
        const BackupList list = in.list();
        ASSERT_EQ(list.companies.size(), 1u);
        ASSERT_EQ(list.companies[0].backups.size(), 1u);
        EXPECT_EQ(list.companies[0].backups[0].proof.state, c.state);
        const std::string text = BackupListText(list);
        // The proof line is indented six spaces, with "proof" padded to ten columns before the
        // text.
        EXPECT_NE(text.find("\n      proof     " + c.text + "\n"), std::string::npos) << text;
    }
}

// The off-site state file keeps one record per company: the last copy's file, whether it
// succeeded, its time, and the time of the last success. The cases expect these states: backups
// newer than the last copy are none; the last copy is copied or failed; backups between the last
// success and the last copy are none; the backup at the last success is copied; older ones are
// unknown, or none when no copy ever succeeded. A refused state file makes every state unknown.
TEST(BackupList, AnOffSiteCopyIsCalledCopiedOrFailedOnlyWhereTheStateFileKnows) {
    // Four backups of the company; the state file keeps its last copy and the moment of
    // its last copy that succeeded.
    const std::vector<std::string> names{"EMP1-20240501-0100.GBK", "EMP1-20240502-0100.GBK",
                                         "EMP1-20240503-0100.GBK", "EMP1-20240504-0100.GBK"};
    struct Case {
        const char* what;
        std::vector<OffsiteRecord> records;
        std::string refusal;
        // The off-site text of each of the four backups, 0504 first.
        std::vector<std::string> shown;  // newest first
    };
    // The state shown for backups older than the last copy that succeeded, where the record cannot
    // say.
    const std::string unknown = "unknown (only the last copy is recorded)";
    // The Spanish details are expected in English: "estado de salida 3" becomes "exit status 3",
    // and "no terminó en 600 segundos" becomes "did not end within 600 seconds".
    const std::vector<Case> cases{
        {"no state file, or no copy of this company", {}, "", {"none", "none", "none", "none"}},
        {"another company's copy",
         {{"2", true, "2024-05-04 01:00", "2024-05-04 01:00", "/b/EMP1-20240504-0100.GBK", ""}},
         "",
         {"none", "none", "none", "none"}},
        {"the last copy succeeded",
         {{"1", true, "2024-05-03 01:00", "2024-05-03 01:00", "/b/EMP1-20240503-0100.GBK",
           "estado de salida 0"}},
         "",
         {"none", "copied", unknown, unknown}},
        {"the last copy failed; the one before succeeded",
         {{"1", false, "2024-05-03 01:00", "2024-05-01 01:00", "/b/EMP1-20240503-0100.GBK",
           "estado de salida 3"}},
         "",
         {"none", "failed: exit status 3", "none", "copied"}},
        {"no copy ever succeeded",
         {{"1", false, "2024-05-04 01:00", "", "/b/EMP1-20240504-0100.GBK",
           "no terminó en 600 segundos"}},
         "",
         {"failed: did not end within 600 seconds", "none", "none", "none"}},
        {"the state file refused",
         {{"1", true, "2024-05-04 01:00", "2024-05-04 01:00", "/b/EMP1-20240504-0100.GBK", ""}},
         "krvbackup-offsite.state: not root's",
         {"unknown (the off-site state file is refused)",
          "unknown (the off-site state file is refused)",
          "unknown (the off-site state file is refused)",
          "unknown (the off-site state file is refused)"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Installation in;
        in.sources.rows = {{"1", "001", "UNO", "2024", "/d/EMP1.GDB"}};
        for (const std::string& name : names) {
            in.file("/b/" + name);
        }
        // A record is tied to a company by its first field, which is matched against the row's
        // EMPRESAID "1". The record under "2" leaves every backup at none.
        in.sources.offsiteCopies = c.records;
        in.sources.offsiteRefusal = c.refusal;
        const BackupList list = in.list();
        ASSERT_EQ(list.companies[0].backups.size(), 4u);
        const std::string text = BackupListText(list);
        std::vector<std::string> shown;
        std::istringstream lines(text);
        for (std::string line; std::getline(lines, line);) {
            // "      off-site  " is six spaces, eight letters and two spaces, so substr(16) keeps
            // only the state text.
            if (line.rfind("      off-site  ", 0) == 0) {
                shown.push_back(line.substr(16));
            }
        }
        EXPECT_EQ(shown, c.shown) << text;
    }

    // Two backups in the minute of the last successful copy: the moment names neither.
    Installation in;
    in.sources.rows = {{"1", "001", "UNO", "2024", "/d/EMP1.GDB"}};
    in.file("/b/EMP1-20240503-0100.GBK");
    in.file("/b/EMP1-20240503-0100-2.GBK");
    in.file("/b/EMP1-20240504-0100.GBK");
    in.sources.offsiteCopies = {
        {"1", false, "2024-05-04 01:00", "2024-05-03 01:00", "/b/EMP1-20240504-0100.GBK", "x"}};
    const BackupList list = in.list();
    ASSERT_EQ(list.companies[0].backups.size(), 3u);
    EXPECT_EQ(list.companies[0].backups[0].offsite.state, ListedOffsite::State::Failed);
    EXPECT_EQ(list.companies[0].backups[1].offsite.state, ListedOffsite::State::Unknown);
    EXPECT_EQ(list.companies[0].backups[2].offsite.state, ListedOffsite::State::Unknown);
}

// ARCHIVO names give EMP1, EMP10 and Emp3. EMP1 must keep only its own files. It must leave out
// EMP10's backups (a longer name it prefixes), a lowercase ".gbk", a date with seven digits, the
// log, the database itself, EMP10Copia and EMP1Restore. Its former copies are looked for in the
// database's folder.
TEST(BackupList, ACompanyHasItsOwnBackupsAndFormerCopiesNewestFirstNotThoseOfANameItPrefixes) {
    Installation in;
    in.sources.rows = {{"1", "001", "UNO", "2024", "/d/EMP1.GDB"},
                       {"2", "010", "DIEZ", "2024", "/d/EMP10.GDB"},
                       {"3", "003", "SIN BACKUPS", "2024", "/e/Emp3.gdb"}};
    for (const char* path :
         {"/b/EMP1-20240502-0100.GBK", "/b/EMP1-20240503-1430.GBK", "/b/EMP1-20240503-1430-2.GBK",
          "/b/EMP10-20240504-0100.GBK", "/b/EMP1-20240503-1430.gbk", "/b/EMP1-2024050-1430.GBK",
          "/b/Log Backup KRV 202405.txt", "/d/EMP1.GDB", "/d/EMP10.GDB",
          "/d/EMP1Copia-20240501-0300.GDB", "/d/EMP1Copia-20240502-0300.GDB",
          "/d/EMP10Copia-20240503-0300.GDB", "/d/EMP1Restore-20240503-0300.GDB",
          "/e/EMP3Copia-20240101-0000.GDB"}) {
        // Every file has size 2048 and time 7, so the times in the expected text come from the
        // names, not from the file stamps.
        in.file(path, 2048, 7);
    }
    const BackupList list = in.list();
    ASSERT_EQ(list.companies.size(), 3u);
    std::vector<std::string> backups;
    for (const ListedBackup& b : list.companies[0].backups) {
        backups.push_back(b.name);
    }
    // Within one minute the "-2" name comes before the plain one, and the order is newest first.
    EXPECT_EQ(backups,
              (std::vector<std::string>{"EMP1-20240503-1430-2.GBK", "EMP1-20240503-1430.GBK",
                                        "EMP1-20240502-0100.GBK"}));
    std::vector<std::string> copies;
    for (const ListedFile& f : list.companies[0].copies) {
        copies.push_back(f.path);
    }
    EXPECT_EQ(copies, (std::vector<std::string>{"/d/EMP1Copia-20240502-0300.GDB",
                                                "/d/EMP1Copia-20240501-0300.GDB"}));
    ASSERT_EQ(list.companies[1].backups.size(), 1u);
    EXPECT_EQ(list.companies[1].backups[0].name, "EMP10-20240504-0100.GBK");
    ASSERT_EQ(list.companies[1].copies.size(), 1u);
    // The copies of a database whose name is in small letters are named in capitals.
    EXPECT_TRUE(list.companies[2].backups.empty());
    ASSERT_EQ(list.companies[2].copies.size(), 1u);
    EXPECT_EQ(list.companies[2].copies[0].name, "EMP3Copia-20240101-0000.GDB");

    // The size is right-aligned in a 15-column field after the time. A company with no backups
    // gets "backups   none". Companies are parted by one blank line and follow the order of the
    // rows.
    EXPECT_EQ(BackupListText(list),
              "001 - UNO\n"
              "  database  /d/EMP1.GDB\n"
              "  backups in /b/, newest first\n"
              "    2024-05-03 14:30           2048  EMP1-20240503-1430-2.GBK\n"
              "      proof     not proved yet\n"
              "      off-site  none\n"
              "    2024-05-03 14:30           2048  EMP1-20240503-1430.GBK\n"
              "      proof     not proved yet\n"
              "      off-site  none\n"
              "    2024-05-02 01:00           2048  EMP1-20240502-0100.GBK\n"
              "      proof     not proved yet\n"
              "      off-site  none\n"
              "  former copies in /d/, newest first\n"
              "    2024-05-02 03:00           2048  EMP1Copia-20240502-0300.GDB\n"
              "    2024-05-01 03:00           2048  EMP1Copia-20240501-0300.GDB\n"
              "\n"
              "010 - DIEZ\n"
              "  database  /d/EMP10.GDB\n"
              "  backups in /b/, newest first\n"
              "    2024-05-04 01:00           2048  EMP10-20240504-0100.GBK\n"
              "      proof     not proved yet\n"
              "      off-site  none\n"
              "  former copies in /d/, newest first\n"
              "    2024-05-03 03:00           2048  EMP10Copia-20240503-0300.GDB\n"
              "\n"
              "003 - SIN BACKUPS\n"
              "  database  /e/Emp3.gdb\n"
              "  backups   none\n"
              "  former copies in /e/, newest first\n"
              "    2024-01-01 00:00           2048  EMP3Copia-20240101-0000.GDB\n");
}

// Code 001 has two rows, which differ by EMPRESAID and fiscal year, so each heading carries both.
// RowsWithCode matches the whole code, so "00" finds nothing.
TEST(BackupList, ACodeOfTwoFiscalYearsShowsEachWithItsKeyAndLongPathsTakeALineOfTheirOwn) {
    Installation in;
    // 15 + 60 + 1 = 76 characters, so "  database  " plus any path in this folder runs past 80
    // columns. The path then goes on a line of its own, indented six spaces.
    const std::string folder = "/srv/datos-krv/" + std::string(60, 'x') + "/";
    in.sources.backupFolder = folder;
    in.sources.rows = {{"7", "001", "UNO", "2023", folder + "EMP2023.GDB"},
                       {"8", "001", "UNO", "2024", folder + "EMP2024.GDB"},
                       {"9", "002", "DOS", "2024", "/d/" + std::string(70, 'N') + ".GDB"}};
    // A 12-digit size fills the 15-column field, leaving three spaces where 2048 leaves eleven.
    in.file(folder + "EMP2024-20240503-1430.GBK", 123456789012);
    // 70 letters plus "-20240503-1430.GBK" is 88 characters, so the name goes under its time and
    // size, on its own line.
    in.file(folder + std::string(70, 'N') + "-20240503-1430.GBK");
    EXPECT_EQ(RowsWithCode(in.sources.rows, "001").size(), 2u);
    EXPECT_EQ(RowsWithCode(in.sources.rows, "002").size(), 1u);
    EXPECT_TRUE(RowsWithCode(in.sources.rows, "00").empty());
    EXPECT_TRUE(RowsWithCode(in.sources.rows, "003").empty());

    // Installation::list is not used here because it would gather every row, so backupNames is
    // filled by hand before gathering only the rows with code 001.
    bool read = true;
    in.sources.backupNames = in.sources.folderNames(folder, read);
    BackupList list = GatherBackupList(in.sources, RowsWithCode(in.sources.rows, "001"));
    ASSERT_EQ(list.companies.size(), 2u);
    std::string text = BackupListText(list);
    // rfind at position 0 checks that the text starts with EMPRESAID 7's entry, the first of the
    // rows given.
    EXPECT_EQ(text.rfind("001 - UNO (EMPRESAID 7, fiscal year 2023)\n  database\n      " + folder +
                             "EMP2023.GDB\n",
                         0),
              0u)
        << text;
    EXPECT_NE(text.find("001 - UNO (EMPRESAID 8, fiscal year 2024)\n"), std::string::npos);
    EXPECT_NE(text.find("  backups in\n      " + folder +
                        ", newest first\n"
                        "    2024-05-03 14:30   123456789012  EMP2024-20240503-1430.GBK\n"),
              std::string::npos)
        << text;

    // Every line fits in 80 columns but a long path or name on a line of its own.
    list = GatherBackupList(in.sources, in.sources.rows);
    text = BackupListText(list);
    EXPECT_NE(text.find("002 - DOS\n"), std::string::npos);
    EXPECT_NE(text.find("    2024-05-03 14:30           1000\n      " + std::string(70, 'N') +
                        "-20240503-1430.GBK\n"),
              std::string::npos)
        << text;
    // A line longer than 80 columns is allowed only when it starts with exactly six spaces, that
    // is, only a path or name on a line of its own.
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        if (line.size() > 80) {
            EXPECT_EQ(line.find_first_not_of(' '), 6u) << line;
        }
    }
}

TEST(BackupList, JsonStringsAreEscapedAndAlwaysValidUtf8) {
    struct Case {
        std::string bytes;
        std::string json;
    };
    const std::vector<Case> cases{
        {"EMPRESA \"LA\" UNO", R"("EMPRESA \"LA\" UNO")"},
        {"C:\\Datos KRV\\", R"("C:\\Datos KRV\\")"},
        {"UNO\nDOS\r\tTRES", R"("UNO\nDOS\r\tTRES")"},
        {std::string{'A', '\x01', 'B', '\x7F'}, R"("A\u0001B\u007f")"},
        {"PEQUEÑA", "\"PEQUEÑA\""},
        // A single-byte Ñ (Windows-1252) is not UTF-8: shown as the text "\xD1".
        {std::string("PEQUE") + '\xD1' + 'A', R"("PEQUE\\xD1A")"},
        {"", R"("")"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(JsonString(c.bytes), c.json);
    }

    Installation in;
    // A quote in the code and a control byte in the name check that the list's JSON escapes the
    // row's fields too.
    in.sources.rows = {{"1", "0\"1", "PEQUEÑA \x01", "2024", "/d/EMP1.GDB"}};
    in.file("/b/EMP1-20240503-1430.GBK", 5);
    // Size 5 and time 100 match the file added above, so the failed proof applies to it.
    in.sources.proofs = {{"/b/EMP1-20240503-1430.GBK", 5, 100, "", kVerifyFailed,
                          secondsAt(2024, 5, 3, 15, 0), "corrupt \"x\""}};
    // One object per company inside an array, one object per line. Refusals and problems that are
    // absent are null. The off-site detail is null when the state is none.
    EXPECT_EQ(BackupListJson(in.list()),
              "[\n"
              R"({"codigo":"0\"1","nombre":"PEQUEÑA \u0001","empresa_id":"1","anofis":"2024",)"
              R"("code_shared":false,"database":"/d/EMP1.GDB","named_after":"/d/EMP1.GDB",)"
              R"("links_problem":null,"backup_folder":"/b/","backup_folder_read":true,)"
              R"("proofs_refused":null,"offsite_refused":null,"backups":[{"file":)"
              R"("EMP1-20240503-1430.GBK","path":"/b/EMP1-20240503-1430.GBK","time":)"
              R"("2024-05-03 14:30","bytes":5,"proof":{"state":"failed","by_rebuild":false,)"
              R"("when":"2024-05-03 15:00","detail":"corrupt \"x\""},"offsite":{"state":)"
              R"("none","detail":null}}],"copies_folder":"/d/","copies_folder_read":true,)"
              R"("copies":[]})"
              "\n]\n");
    // With no rows the array is empty, on a single line.
    in.sources.rows.clear();
    EXPECT_EQ(BackupListJson(in.list()), "[]\n");
}

}  // namespace
}  // namespace krv
