// TFrmActividad: the main window. It shows the activity log, the backup folder and the
// processor count, and starts maintenance runs from its 30-minute timer and from the
// "Backup Restore Ahora" button. Runs go to a worker thread so that the window keeps
// repainting; a run is never started while another is in progress (a tick that falls
// during one is kept for when it ends).
#pragma once

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <mutex>
#include <thread>

#include "app/ProgramCore.h"
#include "base/Progress.h"
#include "logs/MaintenanceLog.h"
#include "settings/MessageBoxes.h"

namespace krv {

class TFrmActividad : public QWidget,
                      public ActivitySink,
                      public MessageBoxes,
                      public ProgressSink {
    Q_OBJECT

public:
    explicit TFrmActividad(QWidget* parent = nullptr);
    ~TFrmActividad() override;

    // Gives the window the objects it drives; called once, before it is shown. Runs go
    // through the core's runner unless another is given.
    void attach(ProgramCore& core, MaintenanceRunner* runner = nullptr);

    // ActivitySink and MessageBoxes: safe from the worker thread.
    void appendActivityLine(const std::string& line) override;
    void showError(const std::string& text) override;
    // ProgressSink: kept and shown a few times a second (the server's output can come
    // faster than the window should repaint).
    void showProgress(const std::string& company, const std::string& step,
                      const std::string& serverLine) override;

    // Seam for tests: the number of logical processors.
    void setProcessorCount(std::function<unsigned()> count) { processorCount_ = std::move(count); }

    // True while a run started from here is in progress.
    bool runInProgress() const { return running_; }

    QLabel* Panel1;
    QLabel* LabProgreso;  // what the run is doing; empty between runs
    QLabel* LabRutaCopia;
    QLineEdit* EdRutaCopias;
    QLabel* Label3;
    QPlainTextEdit* MemoActividad;
    QLabel* LabProcesa;
    QPushButton* Button3;
    QPushButton* Button1;
    QTimer* TimerBackup;

public slots:
    void FormActivate();
    void TimerBackupTimer();
    void Button3Click();
    void Button1Click();

signals:
    // Emitted on the window's thread when a run has ended.
    void runFinished();

protected:
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void startRun(bool manual);
    void onRunEnded(bool fromTimer);
    QString titleText() const;

    void refreshProgress();

    std::mutex progressMutex_;
    QString progressText_;
    QTimer* progressTimer_ = nullptr;
    ProgramCore* core_ = nullptr;
    MaintenanceRunner* runner_ = nullptr;
    std::function<unsigned()> processorCount_;
    std::thread worker_;
    bool running_ = false;
    // A tick's run is in progress, or waiting for the run in progress to end.
    bool timerRunInProgress_ = false;
    bool tickPending_ = false;
    bool closePending_ = false;
    bool shownOnce_ = false;
    // Set by each activation; cleared when the window loses the focus to another
    // application, so that only coming back from there activates it again.
    bool activated_ = false;
};

// The product's title, shown in the caption and the task bar.
inline constexpr const char* kProductTitle = "KRV Backup";

}  // namespace krv
