// The program of an operator's setting named by this system's own full paths: a drive's
// path with backslashes on Windows, where a backslash is no quoting; on POSIX the same
// setting is refused. (The rest of the parsing is tested with the off-site copy.)
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "maintenance/pass/OperatorProgram.h"

namespace krv {
namespace {

TEST(OperatorProgram, TheFirstWordIsAFullPathOfThisSystem) {
    struct Case {
        const char* setting;
        std::vector<std::string> argv;
        const char* refusal;  // "" when the setting is taken
    };
#ifdef _WIN32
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
        EXPECT_EQ(command.error, *c.refusal == '\0'
                                     ? std::string()
                                     : std::string("KRV_OFFSITE_COMMAND: ") + c.refusal)
            << c.setting;
    }
}

}  // namespace
}  // namespace krv
