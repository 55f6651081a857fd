// The data module's creation with its components, and the backup folder as the passes
// prepare it.
#include "maintenance/pass/TDatosLic.h"

#include <gtest/gtest.h>

#include <map>

#include <chrono>
#include <cstdlib>
#include <optional>

#include "base/KrvError.h"

#include "fakes/RecordingSinks.h"
#include "support/Settings.h"
#include "support/TempDir.h"

namespace krv {
namespace {

using test::RecordingActivity;
using test::RecordingBoxes;
using test::TempDir;

// BackupFolderOf strips trailing blanks, tabs and carriage returns, then appends a single slash
// unless one already ends the text. An empty setting becomes "/".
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

// Naming a client library that does not exist makes the constructor throw KrvError with the
// installation message. With the setting absent, the default lookup has to succeed here.
TEST(TDatosLicCreation, FailsWithTheInstallationMessageWithoutTheClientLibrary) {
    FixedClock clock = FixedClock::atLocal(2024, 5, 3, 14, 30, 7);
    RecordingActivity activity;
    RecordingBoxes boxes;
    TempDir dir;
    TGlobal global{boxes, dir.path()};
    MaintenanceLog log{activity, clock};
    MaintenanceValues values;
    try {
        TDatosLic datos(global, log, clock, values,
                        test::SettingsOf({{"KRV_FBCLIENT", "/no/such/libfbclient.so.2"}}));
        // This line is reached only if the constructor returned instead of throwing.
        ADD_FAILURE() << "created without the client library";
    } catch (const KrvError& e) {
        EXPECT_STREQ(e.what(),
                     "InterBase library gds32.dll not found in the path. Please install "
                     "InterBase to use this functionality");
    }
    EXPECT_NO_THROW(TDatosLic(global, log, clock, values, test::SettingsOf({})));
}

// These are the values the constructor gives the components: SYSDBA with dialect 1, backup over
// TCP and restore local, zero blocking factor and page buffers, and nothing connected or active
// afterwards.
TEST(TDatosLicCreation, ComponentsAsTheDataModuleSetsThem) {
    FixedClock clock = FixedClock::atLocal(2024, 5, 3, 14, 30, 7);
    RecordingActivity activity;
    RecordingBoxes boxes;
    TempDir dir;
    TGlobal global{boxes, dir.path()};
    MaintenanceLog log{activity, clock};
    MaintenanceValues values;
    TDatosLic datos(global, log, clock, values, test::SettingsOf({}));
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

// Members are constructed in declaration order, so datos comes last because its initializer uses
// global, log, clock and values.
class EnsureBackupFolderTest : public ::testing::Test {
protected:
    // The fixed clock supplies the time stamp that the expected activity lines contain.
    FixedClock clock = FixedClock::atLocal(2024, 5, 3, 14, 30, 7);
    RecordingActivity activity;
    RecordingBoxes boxes;
    TempDir dir;
    TGlobal global{boxes, dir.path()};
    MaintenanceLog log{activity, clock};
    MaintenanceValues values;
    TDatosLic datos{global, log, clock, values, test::SettingsOf({})};
};

// A folder under the data root is created even though the root did not exist beforehand, and
// success writes no activity line.
TEST_F(EnsureBackupFolderTest, DefaultRootAndFolderBelowItAreCreated) {
    const std::string root = dir.folder() + "datos-krv/";
    datos.SetDataRoot(root);
    datos.EnsureBackupFolder(root + "Backups/");
    EXPECT_TRUE(std::filesystem::is_directory(root + "Backups"));
    EXPECT_TRUE(activity.lines().empty());
}

// Outside the data root only the last level is made. When its parent is missing, the parent stays
// uncreated, and a blank line is logged followed by the time-stamped failure naming the folder.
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

// A folder path running under a regular file cannot be created, and that failure also gives the
// blank line and the warning.
TEST_F(EnsureBackupFolderTest, FolderUnderAFileGivesTheWarningLines) {
    datos.SetDataRoot(dir.folder() + "root/");
    dir.write("plain", "x");
    datos.EnsureBackupFolder(dir.folder() + "plain/");
    EXPECT_EQ(activity.lines().size(), 2u);
}

// The pause after the batch file's start (KRV_BATCH_PAUSE, whole seconds) and the wait
// for its end (KRV_BATCH_TIMEOUT, whole minutes): within their ranges, 20 seconds and 30
// minutes when unset or empty, a clear refusal otherwise.
using DataModuleSettingTest = EnsureBackupFolderTest;

// Each case builds a fresh module from a single variable, so the other reader must show its
// default. The module is built outside the try, so a bad value is refused only when its reader is
// called.
TEST_F(DataModuleSettingTest, BatchPauseAndWaitLimit) {
    using std::chrono::milliseconds;
    using std::chrono::minutes;
    using std::chrono::seconds;
    struct Case {
        const char* variable;
        const char* value;                      // nullptr: unset
        std::optional<milliseconds> pause;      // nothing: refused
        std::optional<milliseconds> waitLimit;  // nothing: refused
    };
    const Case cases[] = {
        {"KRV_BATCH_PAUSE", nullptr, seconds(20), minutes(30)},
        {"KRV_BATCH_PAUSE", "", seconds(20), minutes(30)},
        {"KRV_BATCH_PAUSE", "0", seconds(0), minutes(30)},
        {"KRV_BATCH_PAUSE", "5", seconds(5), minutes(30)},
        {"KRV_BATCH_PAUSE", "600", seconds(600), minutes(30)},
        {"KRV_BATCH_PAUSE", "601", std::nullopt, minutes(30)},
        {"KRV_BATCH_PAUSE", "-1", std::nullopt, minutes(30)},
        {"KRV_BATCH_PAUSE", "+5", std::nullopt, minutes(30)},
        {"KRV_BATCH_PAUSE", " 5", std::nullopt, minutes(30)},
        {"KRV_BATCH_PAUSE", "5s", std::nullopt, minutes(30)},
        {"KRV_BATCH_PAUSE", "abc", std::nullopt, minutes(30)},
        {"KRV_BATCH_PAUSE", "99999999999999999999", std::nullopt, minutes(30)},
        {"KRV_BATCH_TIMEOUT", "1", seconds(20), minutes(1)},
        {"KRV_BATCH_TIMEOUT", "1440", seconds(20), minutes(1440)},
        {"KRV_BATCH_TIMEOUT", "0", seconds(20), std::nullopt},
        {"KRV_BATCH_TIMEOUT", "30m", seconds(20), std::nullopt},
    };
    for (const Case& c : cases) {
        // Every failure is labelled with the variable and its value, or "(unset)".
        SCOPED_TRACE(std::string(c.variable) + "=" + (c.value != nullptr ? c.value : "(unset)"));
        std::map<std::string, std::string> variables;
        if (c.value != nullptr) {
            variables[c.variable] = c.value;
        }
        const TDatosLic module(global, log, clock, values, test::SettingsOf(variables));
        // check calls one reader through a member-function pointer. An expected value is compared
        // directly; no expected value means the call must throw KrvError with "variable=value is
        // not valid: " plus the rule. Only cases with a value are refused, so c.value is never
        // null there.
        const auto check = [&](const std::optional<milliseconds>& expected,
                               milliseconds (TDatosLic::*read)() const, const char* variable,
                               const std::string& rule) {
            if (expected) {
                EXPECT_EQ((module.*read)(), *expected);
                return;
            }
            try {
                (module.*read)();
                ADD_FAILURE() << "accepted";
            } catch (const KrvError& e) {
                EXPECT_EQ(e.what(),
                          std::string(variable) + "=" + c.value + " is not valid: " + rule);
            }
        };
        // Only plain digits within range pass. For example, "601" is just above 600, "+5" and " 5"
        // are numeric yet refused, and the twenty-digit value is refused rather than wrapping
        // around.
        check(c.pause, &TDatosLic::BatchPause, "KRV_BATCH_PAUSE", "whole seconds from 0 to 600");
        // The wait limit starts at 1, so "0" is refused here although it is a valid pause.
        check(c.waitLimit, &TDatosLic::BatchWaitLimit, "KRV_BATCH_TIMEOUT",
              "whole minutes from 1 to 1440");
    }
}

}  // namespace
}  // namespace krv
