// Activity log and run log of the maintenance passes.
#include "logs/MaintenanceLog.h"

#include <ctime>

#include "base/ControlEscape.h"
#include "base/KrvError.h"
#include "platform/TrustedFile.h"
#include "settings/TGlobal.h"

namespace krv {

MaintenanceLog::MaintenanceLog(ActivitySink& activity, const Clock& clock)
    : activity_(activity), clock_(clock) {}

// The destructor closes any open run log through ResetRunLog, so write errors at destruction are
// swallowed.
MaintenanceLog::~MaintenanceLog() {
    ResetRunLog();
}

std::string MaintenanceLog::LogStamp() const {
    // The date and the time are read from the clock one after the other.
    const std::tm date = clock_.local().toTm();
    const std::tm time = clock_.local().toTm();
    char dateText[64] = {};
    char timeText[64] = {};
    // %x and %X follow the LC_TIME locale that main takes from the environment. In the C locale
    // this gives, for example, "03/05/24 - 14:07:09".
    std::strftime(dateText, sizeof dateText, "%x", &date);
    std::strftime(timeText, sizeof timeText, "%X", &time);
    return std::string(dateText) + " - " + timeText;
}

void MaintenanceLog::AddActivity(const std::string& message) {
    // The watcher sees the message before it is stamped or escaped, and before the line is handed
    // to the sink.
    if (watcher_) {
        watcher_(message);
    }
    activity_.appendActivityLine(LogStamp() + EscapeMessage(message));
}

// Raw text gets no stamp and is not passed to the watcher.
void MaintenanceLog::AddActivityRaw(const std::string& text) {
    activity_.appendActivityLine(EscapeMessage(text));
}

void MaintenanceLog::ResetRunLog() noexcept {
    if (!runLog_) {
        return;
    }
    // close may throw IoError. Swallowing it keeps the noexcept promise and the destructor from
    // throwing.
    try {
        runLog_->close();
    } catch (...) {
    }
    runLog_.reset();
}

std::string MaintenanceLog::RunLogPath(const std::string& backupFolder) const {
    const LocalDateTime today = clock_.local();
    // No separator is added, so the folder must end in one. For example, "/srv/backup/" in March
    // 2024 gives "/srv/backup/Log Backup KRV 202403.txt".
    return backupFolder + LogText::kRunLogPrefix + TGlobal::ZeroPad(today.year, 4) +
           TGlobal::ZeroPad(today.month, 2) + LogText::kRunLogExtension;
}

void MaintenanceLog::OpenRunLog(const std::string& backupFolder) {
    // Any earlier log is closed first. If the constructor throws, runLog_ stays empty.
    ResetRunLog();
    runLog_ = std::make_unique<RunLogFile>(RunLogPath(backupFolder));
}

RunLogFile& MaintenanceLog::openLog() {
    if (!runLog_) {
        // Writing while no log is open raises IoError rather than dereferencing null.
        throw IoError("the run log is not open");
    }
    return *runLog_;
}

void MaintenanceLog::WriteRunLog(const std::string& message) {
    if (watcher_) {
        watcher_(message);
    }
    openLog().writeLine(LogStamp() + EscapeMessage(message));
}

void MaintenanceLog::WriteRunLogBlank() {
    openLog().writeLine(" ");
}

void MaintenanceLog::CloseRunLog() {
    if (!runLog_) {
        return;
    }
    // The handle is gone afterwards whether or not the close succeeded.
    std::unique_ptr<RunLogFile> log = std::move(runLog_);
    // runLog_ was moved out first, so it is already empty if this close throws.
    log->close();
}

bool MaintenanceLog::BeginPassRunLog(const std::string& backupFolder, const std::string& header) {
    try {
        OpenRunLog(backupFolder);
        WriteRunLogBlank();
        WriteRunLog(header);
        WriteRunLogBlank();
        return true;
    } catch (const RefusedFile& e) {
        AddActivity(LogText::kCannotCreateRunLog + RunLogPath(backupFolder));
        AddActivity(LogText::kRefusedFile + std::string(e.what()));
        return false;
    } catch (const std::exception&) {
        AddActivity(LogText::kCannotCreateRunLog + RunLogPath(backupFolder));
        AddActivity(LogText::kCheckNoOtherProcess);
        return false;
    }
}

}  // namespace krv
