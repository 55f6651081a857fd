// The mail recipe of the operator's guide (docs/OPERATOR.md) end to end: a run of the
// program itself (--run-now) in which one company's backup fails (its database file is
// missing) runs the shipped notify-mail.sh as KRV_NOTIFY_COMMAND, which hands the
// summary to `mail`; the machine's own mail system (exim4, local delivery only) puts it
// in a local mailbox, where the test finds the failed company with its failure, the
// company without one and the run log. A test user's mailbox: Debian's exim4 never
// delivers into root's own.
#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "Register.h"
#include "support/RunProgram.h"

namespace krv::test {
namespace {

namespace fs = std::filesystem;

const std::map<std::string, std::string> kNeverBackedUp{
    {"REALIZABACKUP", "\"S\""}, {"DIAMESBACKUP", "\"00\""}, {"HORABACKUP01", "\"12:45\""}};

constexpr const char* kUser = "krvmail";
const std::string kMailbox = std::string("/var/mail/") + kUser;

std::string fileText(const std::string& path) {
    std::ifstream in(path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

class MailRecipeTest : public RegisterFixture {
protected:
    void SetUp() override {
        ASSERT_EQ(::geteuid(), 0u) << "the mail test runs as root (a test user's mailbox)";
        ASSERT_TRUE(fs::exists("/usr/bin/mail") && fs::exists("/usr/sbin/sendmail"))
            << "no mail system: run scripts/setup-deps.sh (exim4-daemon-light, mailutils)";
        if (::getpwnam(kUser) == nullptr) {
            ASSERT_EQ(std::system((std::string("useradd --create-home --home-dir /home/") + kUser +
                                   " --shell /usr/sbin/nologin " + kUser)
                                      .c_str()),
                      0);
        }
        fs::remove(kMailbox);
    }
};

TEST_F(MailRecipeTest, AFailingRunPutsAMessageWithTheFailedCompanyInTheLocalMailbox) {
    createRegister(true);
    addCompany({1, "001", "UNO", "2019", createCompanyDatabase("UNO.GDB", 20), kNeverBackedUp});
    addCompany({2, "002", "PERDIDA", "2019", dir.folder() + "NOESTA.GDB", kNeverBackedUp});
    writeSettings(backupFolder);
    // Installed as the recipe says: root's, mode 0700, in a folder of root's alone.
    const fs::path script = install.path() / "krvbackup-notify-mail";
    fs::copy_file(fs::path(KRV_EXAMPLES_DIR) / "notify-mail.sh", script);
    fs::permissions(script, fs::perms::owner_all);

    const Finished f =
        runProgram(KRV_EXECUTABLE, install, {"--run-now"}, 0, std::chrono::milliseconds(0),
                   {"KRV_NOTIFY_COMMAND=" + script.string() + " " + kUser});
    EXPECT_EQ(f.status, 1) << f.out << f.err;
    EXPECT_EQ(f.out.find("ATENCION: el programa de aviso"), std::string::npos) << f.out;

    // Delivery may end a moment after the hand-over; a bound, not a measure.
    std::string mail;
    for (int i = 0; i < 600 && mail.find("002 - PERDIDA") == std::string::npos; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        mail = fileText(kMailbox);
    }
    EXPECT_NE(mail.find("Subject: ["), std::string::npos) << mail;
    EXPECT_NE(mail.find("] krvbackup: fallas en 1 de 2 empresas\n"), std::string::npos) << mail;
    EXPECT_NE(mail.find("Con fallas:\n  002 - PERDIDA: Advertencia en Backup: "), std::string::npos)
        << mail;
    EXPECT_NE(mail.find("NOESTA.GDB"), std::string::npos) << mail;
    EXPECT_NE(mail.find("Sin fallas:\n  001 - UNO\n"), std::string::npos) << mail;
    EXPECT_NE(mail.find("Log de la ejecución: " + backupFolder + "Log Backup KRV "),
              std::string::npos)
        << mail;
}

}  // namespace
}  // namespace krv::test
