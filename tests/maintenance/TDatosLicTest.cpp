// The backup folder as the passes prepare it.
#include "maintenance/TDatosLic.h"

#include <gtest/gtest.h>

#include "support/RecordingSinks.h"
#include "support/TempDir.h"

namespace krv {
namespace {

using test::RecordingActivity;
using test::RecordingBoxes;
using test::TempDir;

// Trailing spaces, tabs and CRs are trimmed, and a final "/" is added when it is missing. Inner
// blanks are kept, and an empty setting gives "/".
TEST(BackupFolder, FinalSeparatorAndTrailingBlanks) {
    const std::pair<std::string, std::string> cases[] = {
        {"/copias", "/copias/"},
        {"/copias/", "/copias/"},
        {"", "/"},
        {"/copias \t\r", "/copias/"},
        {"/Copias Diarias", "/Copias Diarias/"},
    };
    for (const auto& [setting, expected] : cases) {
        EXPECT_EQ(TDatosLic::BackupFolderOf(setting), expected) << setting;
    }
}

class EnsureBackupFolderTest : public ::testing::Test {
protected:
    FixedClock clock = FixedClock::atLocal(2024, 5, 3, 14, 30, 7);
    RecordingActivity activity;
    RecordingBoxes boxes;
    TempDir dir;
    // TGlobal gets the boxes and the temporary folder. TDatosLic shares the same log, clock and
    // values.
    TGlobal global{boxes, dir.path()};
    MaintenanceLog log{activity, clock};
    MaintenanceValues values;
    TDatosLic datos{global, log, clock, values};
};

// The data root does not exist yet. Both it and the Backups folder below it are made, with no
// activity line.
TEST_F(EnsureBackupFolderTest, DefaultRootAndFolderBelowItAreCreated) {
    const std::string root = dir.folder() + "datos-krv/";
    datos.SetDataRoot(root);
    datos.EnsureBackupFolder(root + "Backups/");
    EXPECT_TRUE(std::filesystem::is_directory(root + "Backups"));
    EXPECT_TRUE(activity.lines().empty());
}

// Outside the data root only the last folder level is created.
TEST_F(EnsureBackupFolderTest, FolderElsewhereIsCreatedOneLevelOnly) {
    datos.SetDataRoot(dir.folder() + "root/");
    datos.EnsureBackupFolder(dir.folder() + "copias/");
    EXPECT_TRUE(std::filesystem::is_directory(dir.path() / "copias"));

    const std::string deep = dir.folder() + "missing/copias/";
    // Here the parent is missing, so nothing is created. The activity gets a blank line and a
    // stamped line naming the folder.
    datos.EnsureBackupFolder(deep);
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "missing"));
    EXPECT_EQ(activity.lines(),
              (std::vector<std::string>{
                  " ", "05/03/24 - 14:30:07 No se pudo crear Carpeta de Copias: " + deep}));
}

// A folder below a plain file fails the same way, with the same two lines.
TEST_F(EnsureBackupFolderTest, FolderUnderAFileGivesTheWarningLines) {
    datos.SetDataRoot(dir.folder() + "root/");
    dir.write("plain", "x");
    datos.EnsureBackupFolder(dir.folder() + "plain/");
    EXPECT_EQ(activity.lines().size(), 2u);
}

}  // namespace
}  // namespace krv
