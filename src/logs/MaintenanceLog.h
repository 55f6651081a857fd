// The two logs of a maintenance pass: the activity log that the operator watches (lines
// handed to an ActivitySink: the window's memo, or standard output when headless) and
// the month's run log file in the backup folder. It does not decide what is logged; the
// passes do.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include "base/Clock.h"
#include "logs/LogText.h"
#include "logs/RunLogFile.h"

namespace krv {

// Receives each activity-log line as it is appended. Called from the thread that runs
// the pass; implementations hand the line on safely.
class ActivitySink {
public:
    virtual ~ActivitySink() = default;
    virtual void appendActivityLine(const std::string& line) = 0;
};

class MaintenanceLog {
public:
    MaintenanceLog(ActivitySink& activity, const Clock& clock);
    ~MaintenanceLog();

    // Local short date, " - ", local long time, under the process's LC_TIME locale.
    std::string LogStamp() const;

    // Messages are written with their control characters escaped (CR LF stays: a
    // server's error text is several lines); see base/ControlEscape.h.
    void AddActivity(const std::string& message);
    void AddActivityRaw(const std::string& text);

    // Closes the run log if it is open, writing out what is buffered; never reports.
    void ResetRunLog() noexcept;
    // Opens (appends to, or creates) the month's run log in the folder, which ends in
    // a separator. Raises IoError.
    void OpenRunLog(const std::string& backupFolder);
    void WriteRunLog(const std::string& message);
    void WriteRunLogBlank();
    void CloseRunLog();
    bool IsRunLogOpen() const { return runLog_ != nullptr; }

    // Full name of this month's run log in the folder.
    std::string RunLogPath(const std::string& backupFolder) const;

    // Opening step of a pass that has work: open the run log, blank, header, blank.
    // On any failure writes the opening-failure report to the activity log and returns
    // false; the pass must then end. A link or a file that is not regular at the name is
    // reported as refused, with why, in place of the report's second line.
    bool BeginPassRunLog(const std::string& backupFolder, const std::string& header);

    // Gets each message given to AddActivity and WriteRunLog, as given (unescaped,
    // unstamped), before it is written: what a run's summary is made of. None by default.
    using LineWatcher = std::function<void(const std::string&)>;
    void SetLineWatcher(LineWatcher watcher) { watcher_ = std::move(watcher); }

private:
    RunLogFile& openLog();

    ActivitySink& activity_;
    const Clock& clock_;
    std::unique_ptr<RunLogFile> runLog_;
    LineWatcher watcher_;
};

}  // namespace krv
