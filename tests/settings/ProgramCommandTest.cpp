// The program of an operator's setting (KRV_OFFSITE_COMMAND, KRV_NOTIFY_COMMAND) split
// into words, and named by this system's own full paths: a drive's path with backslashes
// on Windows, where a backslash is no quoting; on POSIX the same setting is refused.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "settings/EnvironmentSettings.h"

namespace krv {
namespace {

#ifndef _WIN32
// One setting with the words and refusal it should give; a refused setting gives no words.
struct SplitCase {
    const char* setting;
    std::vector<std::string> argv;
    std::string error;
};

// A refusal as the logs show it: the setting's name first.
std::string namedRefusal(const char* why) {
    // Builds the error the way ParseProgramCommand does: the setting name it was given, ": ", then
    // the reason.
    return std::string(Setting::kOffsiteCommand) + ": " + why;
}

TEST(ProgramCommand, SplitsIntoWordsWithoutAShellAndRefusesWhatItCannotRead) {
    // A blank setting gives no words and no error, so it is not set rather than refused. Quotes
    // join with the text around them (pre"fix one"post is one word), "" makes an empty word, and
    // $, * and ; stay plain text because no shell reads them. A single quote, a backslash outside
    // double quotes or a newline is refused rather than read another way.
    const SplitCase cases[] = {
        {"", {}, ""},
        {"  \t ", {}, ""},
        {"/usr/local/sbin/copia", {"/usr/local/sbin/copia"}, ""},
        {"  /bin/x  a\tb  ", {"/bin/x", "a", "b"}, ""},
        {"/bin/x \"with blanks\" c", {"/bin/x", "with blanks", "c"}, ""},
        {"/bin/x pre\"fix one\"post", {"/bin/x", "prefix onepost"}, ""},
        {"/bin/x \"\" last", {"/bin/x", "", "last"}, ""},
        {"\"/opt/my tools/copia\" -o \"sftp.command=ssh -i /k host -s sftp\"",
         {"/opt/my tools/copia", "-o", "sftp.command=ssh -i /k host -s sftp"},
         ""},
        {"/bin/x $HOME *.GBK ;rm", {"/bin/x", "$HOME", "*.GBK", ";rm"}, ""},
        {"/bin/x \"open", {}, namedRefusal(ProgramText::kUnclosedQuote)},
        {"copia /x", {}, namedRefusal(ProgramText::kNotFullPath)},
        {"./copia", {}, namedRefusal(ProgramText::kNotFullPath)},
        {"/bin/x 'a b'", {}, namedRefusal(ProgramText::kShellQuoting)},
        {"/bin/x a\\ b", {}, namedRefusal(ProgramText::kShellQuoting)},
        {"/bin/x a\nb", {}, namedRefusal(ProgramText::kControlCharacter)},
    };
    for (const SplitCase& c : cases) {
        const ProgramCommand command = ParseProgramCommand(c.setting, Setting::kOffsiteCommand);
        EXPECT_EQ(command.argv, c.argv) << c.setting;
        EXPECT_EQ(command.error, c.error) << c.setting;
    }
}
#endif

TEST(ProgramCommand, TheFirstWordIsAFullPathOfThisSystem) {
    struct Case {
        const char* setting;
        std::vector<std::string> argv;
        const char* refusal;  // "" when the setting is taken
    };
#ifdef _WIN32
    // Windows takes drive paths with either slash and network paths, quoted when they hold blanks;
    // "C:copia.exe" names no folder and is refused, and a single quote is still refused.
    const std::vector<Case> cases{
        {R"("C:\Program Files\restic\restic.exe" backup --tag "krv backup")",
         {R"(C:\Program Files\restic\restic.exe)", "backup", "--tag", "krv backup"},
         ""},
        {R"(C:\Herramientas\copia.cmd D:\Copias\)",
         {R"(C:\Herramientas\copia.cmd)", R"(D:\Copias\)"},
         ""},
        {R"(\\servidor\scripts\aviso.bat)", {R"(\\servidor\scripts\aviso.bat)"}, ""},
        {"C:/Herramientas/copia.exe", {"C:/Herramientas/copia.exe"}, ""},
        {"copia.exe /x", {}, ProgramText::kNotFullPath},
        {R"(Herramientas\copia.exe)", {}, ProgramText::kNotFullPath},
        {"C:copia.exe", {}, ProgramText::kNotFullPath},
        {"C:\\copia.exe 'a b'", {}, ProgramText::kShellQuoting},
    };
#else
    // On POSIX a backslash outside double quotes is refused as shell quoting; inside them it is
    // plain text, so the quoted Windows path is read as a word and then refused for not starting
    // with "/".
    const std::vector<Case> cases{
        {"/usr/bin/restic backup", {"/usr/bin/restic", "backup"}, ""},
        {R"("/opt/mis copias/copia" C:\x)", {}, ProgramText::kShellQuoting},
        {R"(C:\Herramientas\copia.cmd)", {}, ProgramText::kShellQuoting},
        {R"("C:\Herramientas\copia.cmd")", {}, ProgramText::kNotFullPath},
    };
#endif
    for (const Case& c : cases) {
        const ProgramCommand command = ParseProgramCommand(c.setting, "KRV_OFFSITE_COMMAND");
        EXPECT_EQ(command.argv, c.argv) << c.setting;
        // An empty refusal expects no error; any other is expected after "KRV_OFFSITE_COMMAND: ",
        // the name passed to ParseProgramCommand here.
        EXPECT_EQ(command.error, *c.refusal == '\0'
                                     ? std::string()
                                     : std::string("KRV_OFFSITE_COMMAND: ") + c.refusal)
            << c.setting;
    }
}

}  // namespace
}  // namespace krv
