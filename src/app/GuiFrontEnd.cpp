#include "app/GuiFrontEnd.h"

#include <QApplication>
#include <QMessageBox>

#include <iostream>
#include <memory>

#include "app/TFrmActividad.h"

namespace krv {

int RunGui(int argc, char** argv, const Clock& clock) {
    QApplication application(argc, argv);
    application.setApplicationName("krvbackup");
    application.setApplicationDisplayName(kProductTitle);

    TFrmActividad window;
    std::unique_ptr<ProgramCore> core;
    try {
        core = std::make_unique<ProgramCore>(window, window, clock);
    } catch (const std::exception& e) {
        std::cerr << "Error: " << e.what() << '\n';
        QMessageBox::critical(nullptr, "Error", QString::fromStdString(e.what()));
        return 1;
    }
    window.attach(*core);
    window.show();
    return application.exec();
}

}  // namespace krv
