// What a journal found at start-up may name.
#include "maintenance/rebuild/JournalCheck.h"

#include <gtest/gtest.h>

namespace krv {
namespace {

// The register holds one path in upper case and one in mixed case; the "lower-case path" case
// below shows that a restore name built on the upper-cased stem EMP2 is still accepted for
// Emp2.gdb.
const std::vector<std::string> kRegister = {"/srv/datos-krv/EMP1.GDB", "/srv/datos-krv/Emp2.gdb"};

// Each case pairs a five-field journal entry with the exact text JournalContentProblem returns,
// where an empty text means the entry may be acted on.
TEST(JournalCheck, OnlyRegisterDatabasesAndTheirCycleNames) {
    const std::string db = "/srv/datos-krv/EMP1.GDB";
    // Accepted cycle names are base plus a kind word, a dash, an eight-digit and a four-digit
    // stamp, and ".GDB".
    const std::string base = "/srv/datos-krv/EMP1";
    struct Case {
        const char* what;
        JournalEntry entry;
        std::string problem;
    };
    // Each refusal text is a JournalText prefix followed by the offending value. The bad stamp has
    // the letter O where a digit belongs. The last name starts with a valid cycle name but climbs
    // out with "..", so a matching prefix alone is not enough.
    const Case cases[] = {
        {"a turn's own names",
         {db, base + "Copia-20240503-1430.GDB", base + "Restore-20240503-1430.GDB",
          base + "Congelada-20240503-1430.GDB", "2049:1234"},
         ""},
        {"names of a lower-case path",
         {"/srv/datos-krv/Emp2.gdb", "", "/srv/datos-krv/EMP2Restore-20240503-1430.GDB", "", ""},
         ""},
        {"an earlier version's three fields",
         {db, base + "Copia-20240503-1430.GDB", base + "Restore-20240503-1430.GDB", "", ""},
         ""},
        {"no database", {"", "", "", "", ""}, JournalText::kNoDatabase},
        {"a database not in the register",
         {"/etc/shadow", "", "", "", ""},
         std::string(JournalText::kNotInRegister) + "/etc/shadow"},
        {"a copy name elsewhere",
         {db, "/etc/EMP1Copia-20240503-1430.GDB", "", "", ""},
         std::string(JournalText::kForeignName) + "/etc/EMP1Copia-20240503-1430.GDB"},
        {"a restore name that is another kind",
         {db, "", base + "Copia-20240503-1430.GDB", "", ""},
         std::string(JournalText::kForeignName) + base + "Copia-20240503-1430.GDB"},
        {"a hidden name of another database",
         {db, "", "", "/srv/datos-krv/EMP2Congelada-20240503-1430.GDB", "1:2"},
         std::string(JournalText::kForeignName) + "/srv/datos-krv/EMP2Congelada-20240503-1430.GDB"},
        {"a stamp that is not one",
         {db, base + "Copia-2024O503-1430.GDB", "", "", ""},
         std::string(JournalText::kForeignName) + base + "Copia-2024O503-1430.GDB"},
        {"a climb out of the folder",
         {db, base + "Copia-20240503-1430.GDB/../../../etc/passwd", "", "", ""},
         std::string(JournalText::kForeignName) + base +
             "Copia-20240503-1430.GDB/../../../etc/passwd"},
    };
    for (const Case& c : cases) {
        // The trace puts the case's description on any failure, since all cases share one
        // expectation.
        SCOPED_TRACE(c.what);
        EXPECT_EQ(JournalContentProblem(c.entry, kRegister), c.problem);
    }
}

}  // namespace
}  // namespace krv
