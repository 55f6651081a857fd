// The main window under Qt's offscreen platform: its controls, the activation steps,
// the timer and the runs it starts.
#include "app/TFrmActividad.h"

#include <gtest/gtest.h>
#include <QApplication>
#include <QMessageBox>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>

#include <atomic>
#include <condition_variable>
#include <mutex>

#include "fakes/RecordingSinks.h"
#include "support/Settings.h"
#include "support/TempDir.h"

namespace krv {
namespace {

using test::TempDir;

// Function-local statics: one QApplication is made on the first call and lives until the process
// ends; argc and argv are static too, since QApplication keeps references to them.
QApplication& app() {
    static int argc = 1;
    static char name[] = "test_window";
    static char* argv[] = {name, nullptr};
    static QApplication application(argc, argv);
    return application;
}

// Stand-in passes, scripted per test; they can hold a run open until released.
class ScriptedPasses final : public MaintenancePasses {
public:
    explicit ScriptedPasses(MaintenanceValues& shared) : values(shared) {}
    void RealizarBackup() override {
        // ManualRun is read with load() because the pass runs on a thread other than the test's,
        // as waitEntered and release show.
        manualDuringBackup.push_back(values.ManualRun.load());
        {
            // Announces that the pass has started, then blocks while hold is set; with hold false
            // it goes straight on. The mutex guards hold and entered, which the test thread also
            // touches.
            std::unique_lock lock(mutex);
            entered = true;
            changed.notify_all();
            changed.wait(lock, [this] { return !hold; });
        }
        // Thrown only after any hold is released, so a test can still see the run in progress
        // before it fails.
        if (throwFromBackup) {
            throw std::runtime_error("pass failed");
        }
    }
    void RealizarBackupRestore() override { ++cycles; }
    int FailuresSinceRunBegan() const override { return 0; }
    void BeginRun() override {}

    void release() {
        std::lock_guard lock(mutex);
        hold = false;
        changed.notify_all();
    }
    // Blocks the test thread until the backup pass has started, so what is checked next sees a run
    // in progress.
    void waitEntered() {
        std::unique_lock lock(mutex);
        changed.wait(lock, [this] { return entered; });
    }

    MaintenanceValues& values;
    std::vector<bool> manualDuringBackup;
    // Atomic because the run's thread increments it while the test thread reads it.
    std::atomic<int> cycles{0};
    bool throwFromBackup = false;
    std::mutex mutex;
    std::condition_variable changed;
    bool hold = false;
    bool entered = false;
};

// Makes sure the application object exists before the fixture's widgets.
struct WithApplication {
    // A base class is built before any member, so app() has made the QApplication before the
    // window member is constructed.
    WithApplication() { app(); }
};

class WindowTest : public ::testing::Test, private WithApplication {
protected:
    WindowTest() {
        // The window reads ADMINBD.inf from the working directory, so the fixture moves there and
        // the destructor moves back.
        dir.write("ADMINBD.inf", "SERVIDOR=localhost\nRUTABD=/a.gdb\nRUTABACKUP=/copias/krv\n");
        previous = std::filesystem::current_path();
        std::filesystem::current_path(dir.path());
        core = std::make_unique<ProgramCore>(window, window, clock, test::SettingsOf({}));
        scripted = std::make_unique<ScriptedPasses>(core->values);
        // Attached first with no runner; tests that script the passes call useScriptedPasses,
        // which attaches again.
        window.attach(*core);
    }
    ~WindowTest() override { std::filesystem::current_path(previous); }

    // Runs go through scripted passes from here on.
    void useScriptedPasses() {
        // The runner shares core->values with the scripted passes, so the window and the passes
        // see the same flags.
        runner = std::make_unique<MaintenanceRunner>(*scripted, core->values);
        window.attach(*core, runner.get());
    }

    // Waits, turning the window's event loop, until no run is in progress.
    void waitRunEnded() {
        // At most 500 waits of 10 ms, about five seconds; qWait turns the event loop so the window
        // can take in the run's end.
        for (int i = 0; i < 500 && window.runInProgress(); ++i) {
            QTest::qWait(10);
        }
        ASSERT_FALSE(window.runInProgress());
    }

    TempDir dir;
    std::filesystem::path previous;
    FixedClock clock = FixedClock::atLocal(2024, 5, 3, 14, 30, 7);
    TFrmActividad window;
    std::unique_ptr<ProgramCore> core;
    std::unique_ptr<ScriptedPasses> scripted;
    ScriptedPasses& passes() { return *scripted; }
    std::unique_ptr<MaintenanceRunner> runner;
};

TEST_F(WindowTest, ControlsAsDesigned) {
    EXPECT_EQ(window.size(), QSize(825, 581));
    EXPECT_EQ(window.minimumSize(), window.maximumSize()) << "fixed size";
    EXPECT_FALSE(window.windowFlags() & Qt::WindowMinimizeButtonHint);
    EXPECT_FALSE(window.windowFlags() & Qt::WindowMaximizeButtonHint);

    struct Control {
        QWidget* widget;
        QRect geometry;
    };
    const Control sized[] = {
        {window.Panel1, QRect(24, 16, 785, 24)},
        {window.EdRutaCopias, QRect(128, 130, 681, 24)},
        {window.MemoActividad, QRect(24, 178, 785, 313)},
        {window.Button3, QRect(299, 506, 121, 25)},
        {window.Button1, QRect(738, 506, 73, 25)},
    };
    for (const Control& c : sized) {
        EXPECT_EQ(c.widget->geometry(), c.geometry) << c.widget->objectName().toStdString();
    }
    EXPECT_EQ(window.LabRutaCopia->pos(), QPoint(24, 130));
    EXPECT_EQ(window.Label3->pos(), QPoint(24, 162));
    EXPECT_EQ(window.LabProcesa->pos(), QPoint(24, 506));

    EXPECT_EQ(window.LabRutaCopia->text(), "Carpeta Backups:");
    EXPECT_EQ(window.Label3->text(), "Log de Actividad:");
    EXPECT_EQ(window.LabProcesa->text(), "Procesadores: ");
    EXPECT_EQ(window.Button3->text(), "Backup Restore Ahora");
    EXPECT_EQ(window.Button1->text(), "Minimizar");

    EXPECT_FALSE(window.EdRutaCopias->isEnabled());
    EXPECT_TRUE(window.EdRutaCopias->font().bold());
    EXPECT_EQ(window.EdRutaCopias->font().pointSize(), 10);
    EXPECT_TRUE(window.Panel1->font().bold());
    EXPECT_EQ(window.Panel1->font().pointSize(), 12);
    EXPECT_TRUE(window.LabProcesa->font().bold());
    EXPECT_TRUE(window.MemoActividad->isReadOnly());
    EXPECT_EQ(window.MemoActividad->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    EXPECT_EQ(window.MemoActividad->lineWrapMode(), QPlainTextEdit::WidgetWidth);
    EXPECT_FALSE(window.TimerBackup->isActive()) << "disarmed until the first activation";
}

TEST_F(WindowTest, ActivationSetsProcessorsSettingsFolderTitleAndTimer) {
    // The count comes from the injected function, and 8 keeps normal colours; the fixture's
    // settings file gives the folder, and hours 00 and minutes 30 give 1800000 ms.
    window.setProcessorCount([] { return 8u; });
    window.FormActivate();
    EXPECT_EQ(window.LabProcesa->text(), "Procesadores 8");
    EXPECT_FALSE(window.LabProcesa->autoFillBackground()) << "normal colours";
    EXPECT_EQ(window.EdRutaCopias->text(), "/copias/krv");
    EXPECT_TRUE(window.Panel1->text().startsWith("KRV Backup"));
    EXPECT_TRUE(window.Panel1->text().contains("Versión"));
    EXPECT_EQ(core->values.MaintenanceHours(), "00");
    EXPECT_EQ(core->values.MaintenanceMinutes(), "30");
    EXPECT_EQ(window.TimerBackup->interval(), 1800000);
    EXPECT_TRUE(window.TimerBackup->isActive());
}

TEST_F(WindowTest, OneProcessorIsShownOnRed) {
    // A single processor fills the label's background with pure red.
    window.setProcessorCount([] { return 1u; });
    window.FormActivate();
    EXPECT_EQ(window.LabProcesa->text(), "Procesadores 1");
    EXPECT_TRUE(window.LabProcesa->autoFillBackground());
    EXPECT_EQ(window.LabProcesa->palette().color(QPalette::Window), QColor(255, 0, 0));
}

TEST_F(WindowTest, RepeatedActivationNeitherShortensNorRestartsTheCountdown) {
    window.FormActivate();
    // Half a second passes first, so a restarted countdown would show as a remaining time larger
    // than before.
    QTest::qWait(500);
    const int before = window.TimerBackup->remainingTime();
    // The new file has no RUTABD, yet the folder still changes: each activation reads the settings
    // again while the running countdown is kept.
    dir.write("ADMINBD.inf", "SERVIDOR=localhost\nRUTABACKUP=/otra\n");
    window.FormActivate();
    const int after = window.TimerBackup->remainingTime();
    EXPECT_LE(after, before) << "the countdown was restarted";
    EXPECT_LT(after, 1800000 - 400);
    EXPECT_EQ(window.EdRutaCopias->text(), "/otra") << "settings are read again";
}

TEST_F(WindowTest, MissingSettingsFileShowsTheBoxAndActivationGoesOn) {
    std::filesystem::remove(dir.path() / "ADMINBD.inf");
    // The box is modal on the window; read and close it as soon as it shows.
    QString shown;
    // Queued with a zero delay, this runs once the box's modal loop turns events; it waits up to
    // about a second for the box, keeps its title and text and closes it so FormActivate can
    // return.
    QTimer::singleShot(0, [&shown] {
        for (int i = 0; i < 100 && QApplication::activeModalWidget() == nullptr; ++i) {
            QTest::qWait(10);
        }
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            shown = box->windowTitle() + "|" + box->text();
            box->close();
        }
    });
    window.FormActivate();
    EXPECT_EQ(shown, "Error|No se encontró el archivo ADMINBD.inf");
    // The missing file does not keep the timer from being armed, and the folder field stays empty.
    EXPECT_TRUE(window.TimerBackup->isActive());
    EXPECT_EQ(window.EdRutaCopias->text(), "") << "no read has set a folder yet";
}

// Closes every error box as soon as it shows and keeps its text; then, as a window
// manager does, gives the focus back to the window the box belonged to. After `limit`
// boxes it puts the settings file back first, so that a window that keeps raising boxes
// still lets the test end (and fail).
class BoxCloser {
public:
    BoxCloser(const TempDir& dir, QWidget& owner, int limit) {
        // Every 5 ms it looks for a visible modal message box; from the limit-th box on it writes
        // the settings file back before closing, and the focus returns to the owner on a later
        // turn of the event loop.
        QObject::connect(&poll_, &QTimer::timeout, [this, &dir, &owner, limit] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (box == nullptr || !box->isVisible()) {
                return;
            }
            shown.push_back(box->text());
            if (static_cast<int>(shown.size()) >= limit) {
                dir.write("ADMINBD.inf",
                          "SERVIDOR=localhost\nRUTABD=/a.gdb\nRUTABACKUP=/copias/krv\n");
            }
            box->done(QMessageBox::Ok);
            QTimer::singleShot(0, &owner, [&owner] { owner.activateWindow(); });
        });
        poll_.start(5);
    }
    QStringList shown;

private:
    QTimer poll_;
};

// Lets every event that is due be handled, boxes and activations included.
void settle() {
    // Ten waits of 20 ms, about 200 ms of event handling.
    for (int i = 0; i < 10; ++i) {
        QTest::qWait(20);
    }
}

TEST_F(WindowTest, ClosingItsOwnBoxIsNotANewActivationButComingBackFromElsewhereIs) {
    std::filesystem::remove(dir.path() / "ADMINBD.inf");
    // The limit of 5 is above the 3 boxes expected, so the closer never writes the file back here.
    BoxCloser closer(dir, window, 5);
    const QString missing = "No se encontró el archivo ADMINBD.inf";
    window.show();
    // Showing the window activates it once; closing that box and handing the focus back must not
    // count as another activation, or boxes would keep coming until the limit.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    settle();
    EXPECT_EQ(closer.shown.join("|").toStdString(), missing.toStdString())
        << "one box when the window first shows";

    // Another application takes the focus, then the operator comes back to the window.
    auto awayAndBack = [this] {
        // No active window stands for another application taking the focus.
        QApplication::setActiveWindow(nullptr);
        settle();
        QApplication::setActiveWindow(&window);
        settle();
    };
    for (int away = 1; away <= 2; ++away) {
        awayAndBack();
        EXPECT_EQ(closer.shown.size(), 1 + away) << "one box each time the operator comes back";
    }
    // With the file back, the return reads it without a box: the count stays at 3 and the folder
    // is the new one.
    dir.write("ADMINBD.inf", "SERVIDOR=localhost\nRUTABD=/a.gdb\nRUTABACKUP=/vuelta\n");
    awayAndBack();
    EXPECT_EQ(closer.shown.size(), 3);
    EXPECT_EQ(window.EdRutaCopias->text(), "/vuelta") << "coming back reads the settings again";
    window.hide();
}

TEST_F(WindowTest, ActivityLinesAppendAndNewestStaysInView) {
    window.show();
    for (int i = 0; i < 200; ++i) {
        // Each AddActivity line gets the fixed clock's time before its text, as the first line
        // shows, while AddActivityRaw adds its text as it is; 200 lines and one raw line give 201.
        core->log.AddActivity(" linea " + std::to_string(i));
    }
    core->log.AddActivityRaw(" ");
    const QStringList lines = window.MemoActividad->toPlainText().split('\n');
    ASSERT_EQ(lines.size(), 200 + 1);
    EXPECT_EQ(lines.front(), "05/03/24 - 14:30:07 linea 0");
    EXPECT_EQ(lines.back(), " ");
    QScrollBar* bar = window.MemoActividad->verticalScrollBar();
    EXPECT_EQ(bar->value(), bar->maximum());
    window.hide();
}

TEST_F(WindowTest, ButtonRunIsManualWhileItLastsAndClearedAfter) {
    useScriptedPasses();
    window.FormActivate();
    // hold keeps the backup pass blocked, so the flag, the timer and runFinished can be checked
    // while the run lasts.
    passes().hold = true;
    window.Button3Click();
    passes().waitEntered();
    EXPECT_TRUE(core->values.ManualRun);
    EXPECT_TRUE(window.TimerBackup->isActive()) << "the button leaves the timer alone";
    // The window keeps turning its event loop while the run lasts.
    QSignalSpy finished(&window, &TFrmActividad::runFinished);
    QTest::qWait(50);
    EXPECT_EQ(finished.count(), 0);
    passes().release();
    waitRunEnded();
    // After release the run ends once: one runFinished, the flag cleared, one cycle, and the pass
    // saw the flag raised.
    EXPECT_EQ(finished.count(), 1);
    EXPECT_FALSE(core->values.ManualRun);
    EXPECT_EQ(passes().manualDuringBackup, std::vector<bool>{true});
    EXPECT_EQ(passes().cycles, 1);
}

TEST_F(WindowTest, ButtonRunThatRaisesSkipsTheCycleAndClearsTheFlag) {
    useScriptedPasses();
    // No hold is set, so the pass throws as soon as it runs and waitRunEnded finds the run already
    // over.
    passes().throwFromBackup = true;
    window.Button3Click();
    waitRunEnded();
    EXPECT_FALSE(core->values.ManualRun);
    EXPECT_EQ(passes().cycles, 0);
}

TEST_F(WindowTest, TickDisarmsTheTimerForItsRunAndRearmsIt) {
    useScriptedPasses();
    window.FormActivate();
    passes().hold = true;
    // A tick's run is not manual and the timer stays off while it lasts, even through an
    // activation; after it ends the timer is armed with almost its full 1800000 ms, within one
    // second.
    window.TimerBackupTimer();
    passes().waitEntered();
    EXPECT_FALSE(window.TimerBackup->isActive());
    EXPECT_FALSE(core->values.ManualRun);
    window.FormActivate();
    EXPECT_FALSE(window.TimerBackup->isActive()) << "activation during a tick's run arms nothing";
    passes().release();
    waitRunEnded();
    EXPECT_TRUE(window.TimerBackup->isActive());
    EXPECT_GT(window.TimerBackup->remainingTime(), 1800000 - 1000);
    EXPECT_EQ(passes().manualDuringBackup, std::vector<bool>{false});
}

TEST_F(WindowTest, TicksDuringAButtonRunStartOneRunWhenItEndsAndAClickStartsNothing) {
    useScriptedPasses();
    window.FormActivate();
    QSignalSpy finished(&window, &TFrmActividad::runFinished);
    passes().hold = true;
    window.Button3Click();
    passes().waitEntered();
    // Three ticks during the held button run, then a click: the ticks are kept as one later run,
    // the click is dropped, and the timer stays off until that run ends.
    for (int tick = 0; tick < 3; ++tick) {
        window.TimerBackupTimer();
    }
    window.Button3Click();
    EXPECT_FALSE(window.TimerBackup->isActive()) << "the tick's run is waiting for its turn";
    window.FormActivate();
    EXPECT_FALSE(window.TimerBackup->isActive()) << "activation arms nothing meanwhile";

    passes().release();
    // Up to about five seconds for both runs to finish, since the tick's run starts only after the
    // button's run ends.
    for (int i = 0; i < 500 && finished.count() < 2; ++i) {
        QTest::qWait(10);
    }
    waitRunEnded();
    EXPECT_EQ(finished.count(), 2);
    EXPECT_EQ(passes().manualDuringBackup, (std::vector<bool>{true, false}))
        << "the button's run, then one run for the ticks";
    EXPECT_EQ(passes().cycles, 2);
    EXPECT_FALSE(core->values.ManualRun);
    EXPECT_TRUE(window.TimerBackup->isActive()) << "armed again when the tick's run ended";
    EXPECT_GT(window.TimerBackup->remainingTime(), 1800000 - 1000);
}

TEST_F(WindowTest, ClickDuringATickRunStartsNothing) {
    useScriptedPasses();
    window.FormActivate();
    passes().hold = true;
    window.TimerBackupTimer();
    passes().waitEntered();
    // The click arrives while the tick's run is held; after it ends and 50 ms more, only the
    // tick's backup and one cycle have happened.
    window.Button3Click();
    passes().release();
    waitRunEnded();
    QTest::qWait(50);
    EXPECT_EQ(passes().manualDuringBackup, std::vector<bool>{false});
    EXPECT_EQ(passes().cycles, 1);
}

TEST_F(WindowTest, ProgressIsShownWhileARunLastsAndClearedAfter) {
    useScriptedPasses();
    passes().hold = true;
    window.Button3Click();
    passes().waitEntered();
    // As the pass does from the worker thread.
    std::thread([this] {
        window.showProgress("001 - EMPRESA UNO", "Backup", "gbak: writing data for table ASIENTOS");
    }).join();
    QTest::qWait(400);
    // Company and step are joined by "  -  ", with the detail on a second line; the label is empty
    // again once the run ends.
    EXPECT_EQ(window.LabProgreso->text(),
              "001 - EMPRESA UNO  -  Backup\ngbak: writing data for table ASIENTOS");
    passes().release();
    waitRunEnded();
    EXPECT_EQ(window.LabProgreso->text(), "");
}

TEST_F(WindowTest, ClosingDuringARunWaitsForItsEndAndAsksItToStopEarly) {
    useScriptedPasses();
    window.show();
    passes().hold = true;
    window.Button3Click();
    passes().waitEntered();
    // A tick during the held run is kept for later; close() then leaves the window visible and
    // sets StopRequested, and after the run ends the window closes and the kept tick never runs.
    window.TimerBackupTimer();
    window.close();
    EXPECT_TRUE(window.isVisible()) << "not while the run lasts";
    EXPECT_TRUE(core->values.StopRequested) << "the run ends after the company in progress";
    passes().release();
    waitRunEnded();
    QTest::qWait(50);
    EXPECT_FALSE(window.isVisible());
    EXPECT_EQ(passes().manualDuringBackup.size(), 1u) << "a tick kept for later is dropped";
}

TEST_F(WindowTest, MinimizeButton) {
    window.show();
    window.Button1Click();
    EXPECT_TRUE(window.windowState() & Qt::WindowMinimized);
    window.hide();
}

}  // namespace
}  // namespace krv
