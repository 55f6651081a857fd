#include "app/GuiFrontEnd.h"

#include <QApplication>
#include <QMessageBox>

#include <iostream>
#include <memory>
#include <mutex>
#include <thread>

#include "app/TFrmActividad.h"
#include "platform/StopSignals.h"

namespace krv {

int RunGui(int argc, char** argv, const EnvironmentSettings& settings, const Clock& clock) {
    // Before any thread: SIGINT and SIGTERM close the window, which ends the program
    // once a run in progress has finished.
    TFrmActividad* target = nullptr;
    std::mutex targetMutex;
    StopSignals stopSignals([&] {
        std::lock_guard lock(targetMutex);
        if (target != nullptr) {
            QMetaObject::invokeMethod(target, &QWidget::close, Qt::QueuedConnection);
        }
    });
    QApplication application(argc, argv);
    application.setApplicationName("krvbackup");
    application.setApplicationDisplayName(kProductTitle);

    TFrmActividad window;
    std::unique_ptr<ProgramCore> core;
    try {
        core = std::make_unique<ProgramCore>(window, window, clock, settings);
    } catch (const std::exception& e) {
        std::cerr << "Error: " << e.what() << '\n';
        QMessageBox::critical(nullptr, "Error", QString::fromStdString(e.what()));
        return 1;
    }
    window.attach(*core);
    stopSignals.alsoSet(&core->values.StopRequested);
    {
        std::lock_guard lock(targetMutex);
        target = &window;
    }
    window.show();
    // Before any run: a rebuild that an earlier instance left unfinished is put right,
    // on a thread of its own so that the window shows its lines as they come. A tick or
    // a click meanwhile starts nothing.
    std::thread recovery([&core] { core->runner.recoverAtStartUp(); });
    // Once the window runs (the recovery never waits for an answer): each refused value of
    // the environment's settings, in a box.
    QMetaObject::invokeMethod(
        &window, [&settings, &window] { ReportRefusedSettings(settings, window); },
        Qt::QueuedConnection);
    const int status = application.exec();
    recovery.join();
    std::lock_guard lock(targetMutex);
    target = nullptr;
    return status;
}

}  // namespace krv
