#include "app/TFrmActividad.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFileInfo>
#include <QMessageBox>
#include <QScrollBar>
#include <QThread>

#include <ctime>

#include "base/Clock.h"

namespace krv {

namespace {

QFont withSizeAndBold(QFont font, int points, bool bold) {
    if (points > 0) {
        font.setPointSize(points);
    }
    font.setBold(bold);
    return font;
}

// The last-modified date of the program's own file in the short date format, or an
// empty text when it cannot be had.
QString executableDate() {
    const QFileInfo file(QCoreApplication::applicationFilePath());
    if (!file.exists()) {
        return {};
    }
    const QDateTime modified = file.lastModified();
    if (!modified.isValid()) {
        return {};
    }
    const std::time_t seconds = modified.toSecsSinceEpoch();
    const std::tm local = LocalTm(seconds);
    char text[64] = {};
    std::strftime(text, sizeof text, "%x", &local);
    return QString::fromLocal8Bit(text);
}

}  // namespace

TFrmActividad::TFrmActividad(QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      processorCount_([] { return std::thread::hardware_concurrency(); }) {
    setObjectName("FrmActividad");
    setWindowTitle(kProductTitle);
    setFixedSize(825, 581);
    setFont(QFont("MS Sans Serif", 8));
    QPalette face = palette();
    face.setColor(QPalette::Window, face.color(QPalette::Button));
    setPalette(face);
    setAutoFillBackground(true);

    Panel1 = new QLabel(this);
    Panel1->setObjectName("Panel1");
    Panel1->setGeometry(24, 16, 785, 24);
    Panel1->setFrameStyle(QFrame::Panel | QFrame::Raised);
    Panel1->setAlignment(Qt::AlignCenter);
    Panel1->setFont(withSizeAndBold(font(), 12, true));

    // The blank band under the title shows the progress of a run.
    LabProgreso = new QLabel(this);
    LabProgreso->setObjectName("LabProgreso");
    LabProgreso->setGeometry(24, 52, 785, 68);
    LabProgreso->setWordWrap(true);
    LabProgreso->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    LabProgreso->setTextFormat(Qt::PlainText);
    progressTimer_ = new QTimer(this);
    progressTimer_->setInterval(250);
    connect(progressTimer_, &QTimer::timeout, this, &TFrmActividad::refreshProgress);

    LabRutaCopia = new QLabel("Carpeta Backups:", this);
    LabRutaCopia->setObjectName("LabRutaCopia");
    LabRutaCopia->move(24, 130);
    LabRutaCopia->adjustSize();

    EdRutaCopias = new QLineEdit(this);
    EdRutaCopias->setObjectName("EdRutaCopias");
    EdRutaCopias->setGeometry(128, 130, 681, 24);
    EdRutaCopias->setEnabled(false);
    EdRutaCopias->setFocusPolicy(Qt::NoFocus);
    EdRutaCopias->setFont(withSizeAndBold(font(), 10, true));

    Label3 = new QLabel("Log de Actividad:", this);
    Label3->setObjectName("Label3");
    Label3->move(24, 162);
    Label3->adjustSize();

    MemoActividad = new QPlainTextEdit(this);
    MemoActividad->setObjectName("MemoActividad");
    MemoActividad->setGeometry(24, 178, 785, 313);
    MemoActividad->setReadOnly(true);
    MemoActividad->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    MemoActividad->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    MemoActividad->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);

    LabProcesa = new QLabel("Procesadores: ", this);
    LabProcesa->setObjectName("LabProcesa");
    LabProcesa->move(24, 506);
    LabProcesa->setFont(withSizeAndBold(font(), 0, true));
    LabProcesa->adjustSize();

    Button3 = new QPushButton("Backup Restore Ahora", this);
    Button3->setObjectName("Button3");
    Button3->setGeometry(299, 506, 121, 25);

    Button1 = new QPushButton("Minimizar", this);
    Button1->setObjectName("Button1");
    Button1->setGeometry(738, 506, 73, 25);

    TimerBackup = new QTimer(this);
    TimerBackup->setObjectName("TimerBackup");
    // A coarse timer may be off by 5% (90 seconds of 30 minutes).
    TimerBackup->setTimerType(Qt::PreciseTimer);

    connect(TimerBackup, &QTimer::timeout, this, &TFrmActividad::TimerBackupTimer);
    connect(Button3, &QPushButton::clicked, this, &TFrmActividad::Button3Click);
    connect(Button1, &QPushButton::clicked, this, &TFrmActividad::Button1Click);
}

TFrmActividad::~TFrmActividad() {
    if (worker_.joinable()) {
        worker_.join();
    }
}

void TFrmActividad::showProgress(const std::string& company, const std::string& step,
                                 const std::string& serverLine) {
    QString text;
    if (!company.empty()) {
        text = QString::fromStdString(company + "  -  " + step);
        if (!serverLine.empty()) {
            text += "\n" + QString::fromStdString(serverLine);
        }
    }
    std::lock_guard lock(progressMutex_);
    progressText_ = text;
}

void TFrmActividad::refreshProgress() {
    QString text;
    {
        std::lock_guard lock(progressMutex_);
        text = progressText_;
    }
    if (LabProgreso->text() != text) {
        LabProgreso->setText(text);
    }
}

void TFrmActividad::attach(ProgramCore& core, MaintenanceRunner* runner) {
    core_ = &core;
    core.datos.SetProgressSink(this);
    runner_ = runner != nullptr ? runner : &core.runner;
}

void TFrmActividad::appendActivityLine(const std::string& line) {
    const QString text = QString::fromStdString(line);
    auto append = [this, text] {
        MemoActividad->appendPlainText(text);
        QScrollBar* bar = MemoActividad->verticalScrollBar();
        bar->setValue(bar->maximum());
    };
    if (QThread::currentThread() == thread()) {
        append();
    } else {
        QMetaObject::invokeMethod(this, append, Qt::QueuedConnection);
    }
}

void TFrmActividad::showError(const std::string& text) {
    const QString message = QString::fromStdString(text);
    auto show = [this, message] {
        QMessageBox box(QMessageBox::Critical, "Error", message, QMessageBox::Ok, this);
        box.setWindowModality(Qt::WindowModal);
        box.exec();
    };
    if (QThread::currentThread() == thread()) {
        show();
    } else {
        // The worker waits for the operator, as the reader does on the window's thread.
        QMetaObject::invokeMethod(this, show, Qt::BlockingQueuedConnection);
    }
}

QString TFrmActividad::titleText() const {
    const QString date = executableDate();
    return QString("%1 - Copias y Reconstrucción de Bases de Datos    Versión %2")
        .arg(kProductTitle, date.isEmpty() ? QString("(fecha no disponible)") : date);
}

void TFrmActividad::FormActivate() {
    if (core_ == nullptr) {
        return;
    }
    activated_ = true;
    const unsigned processors = processorCount_();
    LabProcesa->setText(QString::fromStdString(ProcessorCaption(processors)));
    LabProcesa->adjustSize();
    if (processors == 1) {
        QPalette red = LabProcesa->palette();
        red.setColor(QPalette::Window, QColor(255, 0, 0));
        LabProcesa->setPalette(red);
        LabProcesa->setAutoFillBackground(true);
    }

    core_->global.ReadAdminSettings();

    core_->values.setInterval("00", "30");
    const int interval = static_cast<int>(core_->values.IntervalMilliseconds());
    // Setting a QTimer's interval restarts it; the same interval must change nothing.
    if (TimerBackup->interval() != interval) {
        TimerBackup->setInterval(interval);
    }

    EdRutaCopias->setText(QString::fromStdString(core_->global.Settings().BackupFolder));
    Panel1->setText(titleText());

    // Starting an active QTimer restarts it; a tick's run re-arms it when it ends.
    if (!TimerBackup->isActive() && !timerRunInProgress_) {
        TimerBackup->start();
    }
}

void TFrmActividad::TimerBackupTimer() {
    if (core_ == nullptr) {
        return;
    }
    TimerBackup->stop();
    timerRunInProgress_ = true;
    if (running_) {
        // A button's run is in progress: the tick's run follows it as soon as it ends
        // (once, however many ticks fell), so no backup time is skipped.
        tickPending_ = true;
        return;
    }
    startRun(false);
}

void TFrmActividad::Button3Click() {
    if (core_ == nullptr || running_) {
        return;
    }
    startRun(true);
}

void TFrmActividad::Button1Click() {
    setWindowState(windowState() | Qt::WindowMinimized);
}

void TFrmActividad::startRun(bool manual) {
    if (worker_.joinable()) {
        worker_.join();
    }
    running_ = true;
    progressTimer_->start();
    const bool fromTimer = !manual;
    worker_ = std::thread([this, manual, fromTimer] {
        runner_->run(manual);
        QMetaObject::invokeMethod(
            this, [this, fromTimer] { onRunEnded(fromTimer); }, Qt::QueuedConnection);
    });
}

void TFrmActividad::onRunEnded(bool fromTimer) {
    if (worker_.joinable()) {
        worker_.join();
    }
    running_ = false;
    progressTimer_->stop();
    showProgress({}, {}, {});
    refreshProgress();
    if (fromTimer) {
        timerRunInProgress_ = false;
        TimerBackup->start();
    }
    emit runFinished();
    if (closePending_) {
        close();
        return;
    }
    if (tickPending_) {
        tickPending_ = false;
        startRun(false);
    }
}

void TFrmActividad::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() != QEvent::ActivationChange) {
        return;
    }
    if (isActiveWindow()) {
        // Coming back from one of its own boxes is not a new activation: the box would
        // otherwise open again each time it is closed.
        if (!activated_) {
            FormActivate();
        }
    } else if (QApplication::activeWindow() == nullptr &&
               QApplication::activeModalWidget() == nullptr) {
        // The operator went to another application (or minimised the window): coming
        // back is a new activation.
        activated_ = false;
    }
}

void TFrmActividad::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (!shownOnce_) {
        shownOnce_ = true;
        // Centred on its screen when first shown. Without a window manager the window
        // may never become active, so the first showing counts as an activation.
        if (const QScreen* screen = this->screen()) {
            move(screen->availableGeometry().center() - rect().center());
        }
        FormActivate();
    }
}

void TFrmActividad::closeEvent(QCloseEvent* event) {
    if (running_) {
        // Never end in the middle of a run (it may be swapping files): the run ends
        // after the company in progress, then the window closes.
        closePending_ = true;
        core_->values.StopRequested = true;
        setWindowTitle(
            QString("%1 (se cerrará al terminar el proceso en curso)").arg(kProductTitle));
        event->ignore();
        return;
    }
    event->accept();
}

}  // namespace krv
