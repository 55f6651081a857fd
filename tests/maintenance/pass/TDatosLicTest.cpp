// The data module's creation with its components, and the backup folder as the passes
// prepare it.
#include "maintenance/pass/TDatosLic.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <optional>

#include "base/KrvError.h"

#include "fakes/RecordingSinks.h"
#include "support/TempDir.h"

namespace krv {
namespace {

using test::RecordingActivity;
using test::RecordingBoxes;
using test::TempDir;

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

TEST(TDatosLicCreation, FailsWithTheInstallationMessageWithoutTheClientLibrary) {
    FixedClock clock = FixedClock::atLocal(2024, 5, 3, 14, 30, 7);
    RecordingActivity activity;
    RecordingBoxes boxes;
    TempDir dir;
    TGlobal global{boxes, dir.path()};
    MaintenanceLog log{activity, clock};
    MaintenanceValues values;
    ::setenv("KRV_FBCLIENT", "/no/such/libfbclient.so.2", 1);
    try {
        TDatosLic datos(global, log, clock, values);
        ADD_FAILURE() << "created without the client library";
    } catch (const KrvError& e) {
        EXPECT_STREQ(e.what(),
                     "InterBase library gds32.dll not found in the path. Please install "
                     "InterBase to use this functionality");
    }
    ::unsetenv("KRV_FBCLIENT");
    EXPECT_NO_THROW(TDatosLic(global, log, clock, values));
}

TEST(TDatosLicCreation, ComponentsAsTheDataModuleSetsThem) {
    FixedClock clock = FixedClock::atLocal(2024, 5, 3, 14, 30, 7);
    RecordingActivity activity;
    RecordingBoxes boxes;
    TempDir dir;
    TGlobal global{boxes, dir.path()};
    MaintenanceLog log{activity, clock};
    MaintenanceValues values;
    TDatosLic datos(global, log, clock, values);
    EXPECT_EQ(datos.BDAdmin.UserName, "SYSDBA");
    EXPECT_EQ(datos.BDAdmin.SQLDialect, 1);
    EXPECT_FALSE(datos.BDAdmin.Connected());
    EXPECT_EQ(datos.IBBackup.Protocol, ServiceProtocol::TCP);
    EXPECT_EQ(datos.IBBackup.BlockingFactor, 0);
    EXPECT_EQ(datos.IBRestore.Protocol, ServiceProtocol::Local);
    EXPECT_EQ(datos.IBRestore.PageBuffers, 0);
    EXPECT_FALSE(datos.IBBackup.Active());
    EXPECT_FALSE(datos.IBRestore.Active());
}

class EnsureBackupFolderTest : public ::testing::Test {
protected:
    FixedClock clock = FixedClock::atLocal(2024, 5, 3, 14, 30, 7);
    RecordingActivity activity;
    RecordingBoxes boxes;
    TempDir dir;
    TGlobal global{boxes, dir.path()};
    MaintenanceLog log{activity, clock};
    MaintenanceValues values;
    TDatosLic datos{global, log, clock, values};
};

TEST_F(EnsureBackupFolderTest, DefaultRootAndFolderBelowItAreCreated) {
    const std::string root = dir.folder() + "datos-krv/";
    datos.SetDataRoot(root);
    datos.EnsureBackupFolder(root + "Backups/");
    EXPECT_TRUE(std::filesystem::is_directory(root + "Backups"));
    EXPECT_TRUE(activity.lines().empty());
}

TEST_F(EnsureBackupFolderTest, FolderElsewhereIsCreatedOneLevelOnly) {
    datos.SetDataRoot(dir.folder() + "root/");
    datos.EnsureBackupFolder(dir.folder() + "copias/");
    EXPECT_TRUE(std::filesystem::is_directory(dir.path() / "copias"));

    const std::string deep = dir.folder() + "missing/copias/";
    datos.EnsureBackupFolder(deep);
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "missing"));
    EXPECT_EQ(activity.lines(),
              (std::vector<std::string>{
                  " ", "05/03/24 - 14:30:07 No se pudo crear Carpeta de Copias: " + deep}));
}

TEST_F(EnsureBackupFolderTest, FolderUnderAFileGivesTheWarningLines) {
    datos.SetDataRoot(dir.folder() + "root/");
    dir.write("plain", "x");
    datos.EnsureBackupFolder(dir.folder() + "plain/");
    EXPECT_EQ(activity.lines().size(), 2u);
}

// The pause after the batch file's start: KRV_BATCH_PAUSE in whole seconds within its
// range, 20 seconds when it is unset or empty, a clear refusal otherwise; a value the
// data module is given wins over the environment.
using DataModuleSettingTest = EnsureBackupFolderTest;

TEST_F(DataModuleSettingTest, BatchPause) {
    using std::chrono::seconds;
    struct Case {
        const char* value;  // nullptr: unset
        std::optional<seconds> pause;
    };
    const Case cases[] = {
        {nullptr, seconds(20)}, {"", seconds(20)},     {"0", seconds(0)},
        {"5", seconds(5)},      {"600", seconds(600)}, {"601", std::nullopt},
        {"-1", std::nullopt},   {"+5", std::nullopt},  {" 5", std::nullopt},
        {"5s", std::nullopt},   {"abc", std::nullopt}, {"99999999999999999999", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value != nullptr ? c.value : "unset");
        if (c.value != nullptr) {
            ::setenv("KRV_BATCH_PAUSE", c.value, 1);
        } else {
            ::unsetenv("KRV_BATCH_PAUSE");
        }
        if (c.pause) {
            EXPECT_EQ(datos.BatchPause(), *c.pause);
            continue;
        }
        try {
            datos.BatchPause();
            ADD_FAILURE() << "accepted";
        } catch (const KrvError& e) {
            EXPECT_EQ(e.what(), "KRV_BATCH_PAUSE=" + std::string(c.value) +
                                    " is not valid: whole seconds from 0 to 600");
        }
    }
    datos.SetBatchPause(std::chrono::milliseconds(250));
    EXPECT_EQ(datos.BatchPause(), std::chrono::milliseconds(250));
    ::unsetenv("KRV_BATCH_PAUSE");
}

}  // namespace
}  // namespace krv
