// A journal file others could write, links at its names, and one journal per database.
#include "maintenance/rebuild/CycleJournal.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <functional>

#include "platform/TrustedFile.h"
#include "support/TempDir.h"

namespace krv {
namespace {

// A journal is believed only when nobody but root could have written it.
TEST(CycleJournalFile, OneOthersCouldHaveWrittenIsNotRead) {
    test::TempDir dir;
    const std::string path = dir.folder() + "krvbackup-ciclo.journal";
    const std::string target = dir.folder() + "elsewhere";
    // One CycleJournal is reused for all cases. Each case unlinks both names first so that no file
    // or link from the previous case carries over.
    CycleJournal journal(path);
    const JournalEntry entry{"/srv/datos-krv/EMP1.GDB", "", "", "", ""};
    struct Case {
        const char* what;
        std::function<void()> make;
        std::string refusal;
    };
    // Each expected refusal is the path, a colon and the reason; the writable and foreign-owner
    // reasons end by naming the path again.
    const Case cases[] = {
        {"group-writable",
         [&] {
             journal.Begin(entry);
             ::chmod(path.c_str(), 0660);
         },
         path + ": " + TrustText::kWritableByOthers + path},
        {"owned by another user",
         [&] {
             journal.Begin(entry);
             // User and group 65534 are another account's. Changing the owner needs root, as the
             // assertion message says.
             ASSERT_EQ(::chown(path.c_str(), 65534, 65534), 0) << "the tests run as root";
         },
         path + ": " + TrustText::kForeignOwner + path},
        {"a link to a journal",
         [&] {
             // A valid journal is written at the other name and linked at path, so only the link
             // itself can cause the refusal.
             CycleJournal(target).Begin(entry);
             ::symlink(target.c_str(), path.c_str());
         },
         path + ": " + TrustText::kIsLink},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ::unlink(path.c_str());
        ::unlink(target.c_str());
        c.make();
        std::string refusal;
        // A refused journal still yields an entry, with an empty database path, so it stays
        // pending; the reason goes to the out-parameter.
        const std::optional<JournalEntry> pending = journal.Pending(&refusal);
        ASSERT_TRUE(pending.has_value());
        EXPECT_EQ(pending->databasePath, "");
        EXPECT_EQ(refusal, c.refusal);
    }
}

// A link planted at the journal's name by the server's account is replaced by the
// journal, and its target is left as it was.
TEST(CycleJournalFile, WritingNeverGoesThroughALinkAtItsNames) {
    test::TempDir dir;
    test::TempDir elsewhere;
    // Both folders are opened to everyone so that the firebird account can create the target and
    // the link.
    ASSERT_EQ(::chmod(dir.path().c_str(), 0777), 0);
    ASSERT_EQ(::chmod(elsewhere.path().c_str(), 0777), 0);
    const std::string path = dir.folder() + "krvbackup-ciclo.journal";
    // The journal's own name and its ".tmp" name are tried in turn; a link at either must not
    // redirect the write.
    for (const std::string& name : {path, path + ".tmp"}) {
        SCOPED_TRACE(name);
        const std::string target = elsewhere.folder() + "target";
        // runuser creates the target and the link as the firebird user, and the command must exit
        // with 0.
        ASSERT_EQ(std::system(("runuser -u firebird -- sh -c \"echo kept > '" + target +
                               "' && ln -sf '" + target + "' '" + name + "'\"")
                                  .c_str()),
                  0);
        CycleJournal journal(path);
        journal.Begin({"/srv/datos-krv/EMP1.GDB", "", "", "", ""});

        // The target keeps its text and path is now a regular file, so Begin replaced the link
        // instead of writing through it.
        EXPECT_EQ(elsewhere.read("target"), "kept\n");
        struct stat info {};
        ASSERT_EQ(::lstat(path.c_str(), &info), 0);
        EXPECT_TRUE(S_ISREG(info.st_mode));
        std::string refusal;
        // The replaced file is trusted: the entry reads back with no refusal.
        EXPECT_EQ(journal.Pending(&refusal)->databasePath, "/srv/datos-krv/EMP1.GDB");
        EXPECT_EQ(refusal, "");
        // End resolves this iteration's journal before the next name is tried.
        journal.End();
    }
}

// One journal per database: a journal left unresolved keeps its own database from being
// rebuilt and no other; the single journal of an earlier version blocks the database it
// names, or every database when nothing it says can be believed.
TEST(CycleJournals, AJournalBlocksOnlyTheDatabaseItNames) {
    const std::string a = "/srv/datos-krv/EMP1.GDB";
    const std::string b = "/srv/datos-krv/EMP2.GDB";
    struct Case {
        const char* what;
        std::function<void(const test::TempDir&)> make;
        bool blocksA;
        bool blocksB;
    };
    const Case cases[] = {
        {"none", [](const test::TempDir&) {}, false, false},
        {"A's own",
         [&](const test::TempDir& dir) {
             // forDatabase gives each database its own journal in the folder, so A's entry does
             // not touch B.
             CycleJournals(dir.folder()).forDatabase(a).Begin({a, "", "", "", ""});
         },
         true, false},
        {"A's own, not believed",
         [&](const test::TempDir& dir) {
             const CycleJournal journal = CycleJournals(dir.folder()).forDatabase(a);
             journal.Begin({a, "", "", "", ""});
             // A per-database journal writable by all is not believed, yet it still blocks its own
             // database and only that one.
             ASSERT_EQ(::chmod(journal.path().c_str(), 0666), 0);
         },
         true, false},
        {"the earlier version's, naming B",
         [&](const test::TempDir& dir) {
             // The earlier version's single file is shared, and when believed it blocks only the
             // database it names.
             CycleJournal(dir.folder() + "krvbackup-ciclo.journal").Begin({b, "", "", "", ""});
         },
         false, true},
        {"the earlier version's, not believed",
         [&](const test::TempDir& dir) {
             const std::string path = dir.folder() + "krvbackup-ciclo.journal";
             CycleJournal(path).Begin({b, "", "", "", ""});
             // Once the shared file is not believed, its path cannot be trusted, so it blocks
             // every database.
             ASSERT_EQ(::chmod(path.c_str(), 0666), 0);
         },
         true, true},
        {"a temporary file of a journal being written",
         [&](const test::TempDir& dir) {
             // A leftover ".tmp" file, even one holding a path and separator, is not taken as a
             // journal.
             dir.write("krvbackup-ciclo.journal.tmp", a + std::string(1, '\0'));
         },
         false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh folder per case keeps one case's files out of the next.
        test::TempDir dir;
        c.make(dir);
        const CycleJournals journals(dir.folder());
        EXPECT_EQ(journals.blocking(a).has_value(), c.blocksA);
        EXPECT_EQ(journals.blocking(b).has_value(), c.blocksB);
    }
}

TEST(CycleJournals, EachDatabaseHasAJournalOfItsOwnAndAllAreFound) {
    test::TempDir dir;
    const CycleJournals journals(dir.folder());
    const CycleJournal a = journals.forDatabase("/srv/datos-krv/EMP1.GDB");
    const CycleJournal b = journals.forDatabase("/srv/datos-krv/EMP2.GDB");
    EXPECT_NE(a.path(), b.path());
    // Asking again for the same database path gives the same journal path.
    EXPECT_EQ(a.path(), journals.forDatabase("/srv/datos-krv/EMP1.GDB").path());
    a.Begin({"/srv/datos-krv/EMP1.GDB", "", "", "", ""});
    b.Begin({"/srv/datos-krv/EMP2.GDB", "", "", "", ""});
    // The earlier version's single journal is found too, and marked shared.
    CycleJournal(dir.folder() + "krvbackup-ciclo.journal").Begin({"/x/OLD.GDB", "", "", "", ""});

    std::vector<std::string> named;
    for (const CycleJournals::Pending& pending : journals.pending()) {
        named.push_back(pending.entry.databasePath + (pending.shared ? " shared" : ""));
    }
    // Sorting makes the comparison independent of the order pending() returns.
    std::sort(named.begin(), named.end());
    EXPECT_EQ(named, (std::vector<std::string>{"/srv/datos-krv/EMP1.GDB", "/srv/datos-krv/EMP2.GDB",
                                               "/x/OLD.GDB shared"}));
    a.End();
    // After End on A, only B's journal and the shared one remain pending: two of the three.
    EXPECT_EQ(journals.pending().size(), 2u);
}

// The mark of a swap in place (the copy kept online) is read back; a journal of an earlier
// version, without the field, is a rebuild's, and one without a database path is still
// there (it keeps rebuilds waiting) but names none.
TEST(CycleJournalFile, TheMarkOfASwapInPlaceIsReadBackAndEarlierJournalsHaveNone) {
    test::TempDir dir;
    const std::string path = dir.folder() + "krvbackup-ciclo.journal";
    const CycleJournal journal(path);
    // The third field is the restore file, read back as restoreFile; copyOnline is set apart from
    // the constructor.
    JournalEntry inPlace{"/srv/datos-krv/EMP1.GDB", "/srv/datos-krv/EMP1Copia-20240503-1430.GDB",
                         "/srv/datos-krv/EMP1Restore-20240503-1430.GDB", "", ""};
    inPlace.copyOnline = true;
    journal.Begin(inPlace);
    ASSERT_TRUE(journal.Pending().has_value());
    EXPECT_TRUE(journal.Pending()->copyOnline);
    EXPECT_EQ(journal.Pending()->restoreFile, inPlace.restoreFile);

    // Fields in the file are separated by NUL characters.
    const std::string separator(1, '\0');
    struct Case {
        const char* what;
        std::string content;
        bool read;
    };
    // Five fields and three fields are both read without copyOnline. Six separators with no path
    // still give an entry, while text without any separator is not read.
    const Case cases[] = {
        {"five fields",
         "/a/EMP1.GDB" + separator + "c" + separator + "r" + separator + separator + separator,
         true},
        {"three fields", "/a/EMP1.GDB" + separator + "c" + separator + "r" + separator, true},
        {"no database", separator + separator + separator + separator + separator + separator,
         true},
        {"cut short", "/a/EMP", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ::unlink(path.c_str());
        dir.write("krvbackup-ciclo.journal", c.content);
        ::chmod(path.c_str(), 0600);
        const std::optional<JournalEntry> pending = journal.Pending();
        ASSERT_EQ(pending.has_value(), c.read);
        if (pending) {
            EXPECT_FALSE(pending->copyOnline);
        }
    }
}

}  // namespace
}  // namespace krv
