// What the console front ends share (Headless.cpp, RestoreFrontEnd.cpp): the sinks that
// write the activity, the progress and the settings boxes to the process's streams, the
// making of the program's objects, and the report of one proof as --verify prints it.
#pragma once

#include <memory>
#include <mutex>
#include <ostream>
#include <string>

#include "app/ProgramCore.h"

namespace krv {

// The sinks write to the process's standard output and error. When their reader has gone
// (`| head`, a pager quit early), a write fails (SIGPIPE is ignored, see main) and the
// stream goes bad: every later line is dropped at once, without an exception (the
// streams' exception mask stays empty) and without a retry, and the run goes on; the run
// log file keeps every line.
class StreamActivity final : public ActivitySink {
public:
    explicit StreamActivity(std::ostream& out) : out_(out) {}
    void appendActivityLine(const std::string& line) override {
        std::lock_guard lock(mutex_);
        out_ << line << '\n' << std::flush;
    }

private:
    std::mutex mutex_;
    std::ostream& out_;
};

class StreamProgress final : public ProgressSink {
public:
    explicit StreamProgress(std::ostream& out) : out_(out) {}
    void showProgress(const std::string& company, const std::string& step,
                      const std::string& serverLine) override {
        if (company.empty()) {
            return;
        }
        std::lock_guard lock(mutex_);
        out_ << "    " << company << " | " << step;
        if (!serverLine.empty()) {
            out_ << " | " << serverLine;
        }
        out_ << '\n' << std::flush;
    }

private:
    std::mutex mutex_;
    std::ostream& out_;
};

class StreamBoxes final : public MessageBoxes {
public:
    explicit StreamBoxes(std::ostream& err) : err_(err) {}
    void showError(const std::string& text) override {
        std::lock_guard lock(mutex_);
        err_ << "Error: " << text << '\n' << std::flush;
        ++shown_;
    }
    int shown() const {
        std::lock_guard lock(mutex_);
        return shown_;
    }

private:
    mutable std::mutex mutex_;
    std::ostream& err_;
    int shown_ = 0;
};

// The program's objects, after each refused setting on `boxes`; none when the data module
// cannot be created, after a line on `to`: `prefix` and the reason.
std::unique_ptr<ProgramCore> MakeCore(ActivitySink& activity, MessageBoxes& boxes,
                                      const EnvironmentSettings& settings, const Clock& clock,
                                      std::ostream& to, const char* prefix);

// What is wrong with the settings file, looked at once before a front end starts: "" when
// nothing is.
std::string SettingsFileProblem(std::ostream& err);

// What a proof says in the logs' words, in the command line's; the server's own words
// as they are.
std::string ProofWordsInEnglish(const std::string& text);

// The comparison of one proof as --verify prints it: the table of the records written and
// restored, then the summary line, each indented.
void PrintComparison(std::ostream& out, const TDatosLic::VerifyResult& r);

}  // namespace krv
