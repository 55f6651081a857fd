// What --restore chooses: the company's row, the moment of --at, the backup at or before
// it, a --file of the company or not, and a backup refused by its failed proof.
#include "maintenance/restore/RestoreChoice.h"

#include <gtest/gtest.h>

namespace krv {
namespace {

using namespace RestoreChoice;

// Sets only the year, month, day, hour and minute. Every other field of LocalDateTime keeps its
// default.
LocalDateTime at(int y, int mo, int d, int h, int mi) {
    LocalDateTime t;
    t.year = y;
    t.month = mo;
    t.day = d;
    t.hour = h;
    t.minute = mi;
    return t;
}

// ReadAt takes one exactly formatted, real minute that is not after now. Now itself is accepted.
// 2024-02-29 is read and 2025-02-29 is not, and text trailing after the minute is refused.
TEST(RestoreChoice, AtIsReadAsAMinuteNeverAfterNow) {
    const LocalDateTime now = at(2026, 12, 14, 6, 30);
    struct Case {
        const char* text;
        const char* read;  // NameStamp::text(), or nullptr when refused
        const char* error;
    };
    const Case cases[] = {
        {"2026-12-01 10:00", "2026-12-01 10:00", ""},
        {"2024-02-29 23:59", "2024-02-29 23:59", ""},
        {"2026-12-14 06:30", "2026-12-14 06:30", ""},  // this very minute
        {"2026-12-14 06:31", nullptr, "is in the future (now 2026-12-14 06:30)"},
        {"2027-01-01 00:00", nullptr, "is in the future"},
        {"2025-02-29 10:00", nullptr, "cannot read --at"},
        {"2026-13-01 10:00", nullptr, "cannot read --at"},
        {"2026-12-00 10:00", nullptr, "cannot read --at"},
        {"2026-12-01 24:00", nullptr, "cannot read --at"},
        {"2026-12-01 10:60", nullptr, "cannot read --at"},
        {"2026-12-01T10:00", nullptr, "cannot read --at"},
        {"2026-12-01 10:0", nullptr, "cannot read --at"},
        {"2026-12-01", nullptr, "cannot read --at"},
        {"yesterday", nullptr, "cannot read --at"},
        {"", nullptr, "cannot read --at"},
        {"2026-12-01 10:00; DROP", nullptr, "cannot read --at"},
        {"+026-12-01 10:00", nullptr, "cannot read --at"},
    };
    // On success the error must be empty. On refusal it must contain the expected words and stay
    // on one line.
    for (const Case& c : cases) {
        const AtReading r = ReadAt(c.text, now);
        if (c.read != nullptr) {
            ASSERT_TRUE(r.at.has_value()) << c.text << ": " << r.error;
            EXPECT_EQ(r.at->text(), c.read);
            EXPECT_EQ(r.error, "");
        } else {
            EXPECT_FALSE(r.at.has_value()) << c.text;
            EXPECT_NE(r.error.find(c.error), std::string::npos) << c.text << ": " << r.error;
            EXPECT_EQ(r.error.find('\n'), std::string::npos) << r.error;
        }
    }
}

// The names come unordered and mixed with another company's backup, a copy and a lowercase ".gbk".
// CompanyBackupsOf keeps only EMP1's backups. For 2026-12-02 12:00, the EMP10 backup at 12:00 and
// the 13:00 names are not EMP1 backups, which leaves 1000-2 as the newest at or before it.
TEST(RestoreChoice, TheNewestBackupAtOrBeforeTheTime) {
    const std::vector<std::string> names = {
        "EMP1-20261201-1000.GBK",   "EMP1-20261203-1000.GBK",  "EMP1-20261202-1000.GBK",
        "EMP1-20261202-1000-2.GBK", "EMP10-20261202-1200.GBK", "EMP1Copia-20261202-1300.GDB",
        "EMP1-20261202-1300.gbk"};
    const std::vector<CompanyBackup> backups = CompanyBackupsOf(names, "EMP1");
    const LocalDateTime now = at(2026, 12, 14, 6, 30);
    struct Case {
        const char* at;  // "" for none
        const char* chosen;
    };
    const Case cases[] = {
        {"", "EMP1-20261203-1000.GBK"},
        {"2026-12-03 10:00", "EMP1-20261203-1000.GBK"},
        {"2026-12-03 09:59", "EMP1-20261202-1000-2.GBK"},  // the later one of that minute
        {"2026-12-02 12:00", "EMP1-20261202-1000-2.GBK"},  // another company's is no choice
        {"2026-12-01 10:00", "EMP1-20261201-1000.GBK"},
        {"2026-12-01 09:59", nullptr},
    };
    for (const Case& c : cases) {
        std::optional<NameStamp> when;
        // An empty at means no time, which asks for the newest backup.
        if (*c.at != '\0') {
            when = ReadAt(c.at, now).at;
            ASSERT_TRUE(when.has_value()) << c.at;
        }
        const std::optional<CompanyBackup> chosen = NewestAtOrBefore(backups, when);
        if (c.chosen == nullptr) {
            EXPECT_FALSE(chosen.has_value()) << c.at << ": " << chosen->name;
        } else {
            ASSERT_TRUE(chosen.has_value()) << c.at;
            EXPECT_EQ(chosen->name, c.chosen) << c.at;
        }
    }
    // With no backups there is nothing to choose, even with no time.
    EXPECT_FALSE(NewestAtOrBefore({}, std::nullopt).has_value());
}

// A backup of the company is its name part, then "-YYYYMMDD-HHMM", an optional "-N" and ".GBK" in
// capitals. "EMP10" and a date with no time do not match.
TEST(RestoreChoice, AFileIsTakenOnlyWhenItsNameIsABackupOfTheCompany) {
    const std::pair<std::string, bool> cases[] = {
        {"EMP1-20261201-1000.GBK", true},       {"EMP1-20261201-1000-3.GBK", true},
        {"EMP10-20261201-1000.GBK", false},     {"EMP2-20261201-1000.GBK", false},
        {"EMP1-20261201-1000.gbk", false},      {"EMP1-20261201.GBK", false},
        {"EMP1Copia-20261201-1000.GDB", false}, {"otro.GBK", false},
    };
    for (const auto& [name, ofCompany] : cases) {
        EXPECT_EQ(CompanyBackupStamp(name, "EMP1").has_value(), ofCompany) << name;
    }
    // The stamp read from the name becomes calendar fields: 0905 gives hour 9 and minute 5.
    const NameStamp stamp = CompanyBackupStamp("EMP1-20261201-0905.GBK", "EMP1").value();
    const LocalDateTime local = LocalOf(stamp);
    EXPECT_EQ((std::vector<int>{local.year, local.month, local.day, local.hour, local.minute}),
              (std::vector<int>{2026, 12, 1, 9, 5}));
}

// Only a record whose result is kVerifyFailed refuses the backup. No record, a proof, a proof by
// rebuild, or counts alone give an empty string. The refusal names the file, the failure's detail
// and the --file option that restores it anyway.
TEST(RestoreChoice, OnlyABackupWhoseLastProofFailedIsRefused) {
    VerifyRecord failed;
    failed.backupFile = "/b/EMP1-20261201-1000.GBK";
    failed.result = kVerifyFailed;
    failed.detail = "gbak: ERROR: unexpected end of file";
    VerifyRecord proved = failed;
    proved.result = kVerifyOk;
    VerifyRecord byRebuild = failed;
    byRebuild.result = kVerifyByRebuild;
    VerifyRecord countsOnly = failed;
    countsOnly.result = "";
    EXPECT_EQ(ProofRefusal(failed.backupFile, std::nullopt), "");
    EXPECT_EQ(ProofRefusal(failed.backupFile, proved), "");
    EXPECT_EQ(ProofRefusal(failed.backupFile, byRebuild), "");
    EXPECT_EQ(ProofRefusal(failed.backupFile, countsOnly), "");
    const std::string refusal = ProofRefusal(failed.backupFile, failed);
    EXPECT_EQ(refusal.rfind("the backup /b/EMP1-20261201-1000.GBK is refused: its last proof "
                            "failed (",
                            0),
              0u)
        << refusal;
    EXPECT_NE(refusal.find("): gbak: ERROR: unexpected end of file; --file "
                           "/b/EMP1-20261201-1000.GBK restores it anyway"),
              std::string::npos)
        << refusal;
}

// The code is compared as plain text, so "' OR 1=1 --" matches only its own row and "00" or ""
// match none. Two rows with one code need an EMPRESAID to choose between them, and the error lists
// each candidate row. An EMPRESAID whose row has another code is refused.
TEST(RestoreChoice, TheCompanyIsMatchedByItsCodeAndItsFiscalYearByEmpresaId) {
    const std::vector<CompanyRow> rows = {
        {"1", "001", "UNO", "2025", "/d/UNO25.GDB"},
        {"2", "001", "UNO", "2026", "/d/UNO26.GDB"},
        {"3", "002", "DOS", "2026", "/d/DOS.GDB"},
        {"4", "' OR 1=1 --", "RARA", "2026", "/d/RARA.GDB"},
    };
    struct Case {
        const char* codigo;
        const char* empresaId;
        const char* chosen;  // EMPRESAID, or nullptr
        const char* error;
    };
    const Case cases[] = {
        {"002", "", "3", ""},
        {"002", "3", "3", ""},
        {"' OR 1=1 --", "", "4", ""},
        {"001", "2", "2", ""},
        {"001", "", nullptr,
         "the code 001 has 2 rows (fiscal years); choose one with --empresa-id:"
         "\n  EMPRESAID 1  year 2025  UNO  /d/UNO25.GDB"
         "\n  EMPRESAID 2  year 2026  UNO  /d/UNO26.GDB"},
        {"001", "3", nullptr, "no row with EMPRESAID 3 has the code 001"},
        {"003", "", nullptr, "no company of the register has the code 003"},
        {"00", "", nullptr, "no company of the register has the code 00"},
        {"", "", nullptr, "no company of the register has the code "},
    };
    for (const Case& c : cases) {
        const CompanyMatch m = MatchCompany(rows, c.codigo, c.empresaId);
        if (c.chosen != nullptr) {
            ASSERT_TRUE(m.row.has_value()) << c.codigo << ": " << m.error;
            EXPECT_EQ(m.row->empresaId, c.chosen);
        } else {
            EXPECT_FALSE(m.row.has_value()) << c.codigo;
            // The error must begin with the expected text; anything after it is not checked.
            EXPECT_EQ(m.error.rfind(c.error, 0), 0u) << c.codigo << ": " << m.error;
        }
    }
}

}  // namespace
}  // namespace krv
