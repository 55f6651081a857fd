// A journal found at start-up that names anything but a company's database and the
// cycle's own names for it is reported and never acted on.
#include <gtest/gtest.h>

#include <filesystem>

#include "Register.h"
#include "maintenance/rebuild/CycleText.h"
#include "maintenance/rebuild/JournalCheck.h"

namespace krv::test {
namespace {

class JournalTrustTest : public RegisterFixture {};

TEST_F(JournalTrustTest, AJournalNamingAForeignPathMovesNothing) {
    createRegister(true);
    const std::string path = createCompanyDatabase("EMP1.GDB", 10);
    addCompany({1, "001", "EMPRESA UNO", "2019", path, {}});
    writeSettings(backupFolder);
    // The file a trusted journal entry would overwrite; each case checks that its content
    // "intacta" survives.
    const std::string victim = dir.folder() + "victima.txt";
    struct Case {
        const char* what;
        JournalEntry entry;
        std::string problem;
    };
    // Each case gives one reason to refuse the entry, and problem is the text the run log must
    // show after CycleText::kJournalRefused.
    const Case cases[] = {
        {"a database not in the register",
         {dir.folder() + "OTRA.GDB", victim, "", "", ""},
         std::string(JournalText::kNotInRegister) + dir.folder() + "OTRA.GDB"},
        {"a copy name that is not the cycle's",
         {path, victim, "", "", ""},
         std::string(JournalText::kForeignName) + victim},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Rewritten on every pass, so each case starts from the same content.
        dir.write("victima.txt", "intacta");
        // Leaves a journal on disk as an interrupted cycle would, before start-up looks for it.
        CycleJournal(install.folder() + "krvbackup-ciclo.journal").Begin(c.entry);

        datos().PrepararConexion();

        EXPECT_EQ(dir.read("victima.txt"), "intacta");
        EXPECT_FALSE(dir.exists("OTRA.GDB"));
        EXPECT_TRUE(install.exists("krvbackup-ciclo.journal")) << "left for an operator";
        // The refusal must appear as one whole log message, prefix and problem together.
        const std::vector<std::string> run = runLogMessages(backupFolder);
        const std::string refused = std::string(CycleText::kJournalRefused) + c.problem;
        EXPECT_NE(std::find(run.begin(), run.end(), refused), run.end()) << refused;
        ::unlink((install.folder() + "krvbackup-ciclo.journal").c_str());
    }
    // Neither refused entry moved or removed the company's real database.
    EXPECT_TRUE(std::filesystem::exists(path));
}

}  // namespace
}  // namespace krv::test
