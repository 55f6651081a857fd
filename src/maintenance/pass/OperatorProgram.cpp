// Running a program of the operator's: see OperatorProgram.h.
#include "maintenance/pass/OperatorProgram.h"

#include <cstring>

#include "platform/ChildProcess.h"
#include "platform/FileSystem.h"
#include "platform/TrustedFile.h"

namespace krv {

namespace {

// Splits the output into lines as it comes, keeping at most kLineLimit of them.
class LineSplitter {
public:
    // Both references are held, not copied, so the callback and the counter must outlive the
    // splitter, as Run's parameter and local do.
    LineSplitter(const std::function<void(const std::string&)>& line, int& dropped)
        : line_(line), dropped_(dropped) {}

    // Bytes are taken one at a time, so a line may span several pieces; each line end hands the
    // gathered line on.
    void add(std::string_view piece) {
        for (char c : piece) {
            if (c == '\n') {
                finishLine();
            } else if (current_.size() < OperatorProgram::kLineLength) {
                current_ += c;
            } else {
                cut_ = true;
            }
        }
    }
    // The last line, when the output does not end with a line end.
    void finish() {
        // Output that ends with its line end leaves nothing here, so no empty last line is added.
        // Blank lines inside the output are still passed on as empty strings.
        if (!current_.empty() || cut_) {
            finishLine();
        }
    }

private:
    void finishLine() {
        // Only one CR right before the line end is removed: "abc\r\n" hands on "abc".
        if (!current_.empty() && current_.back() == '\r') {
            current_.pop_back();  // CR LF output
        }
        // A line of 2005 bytes is handed on as its first 2000 bytes plus "...", 2003 bytes in all.
        if (cut_) {
            current_ += "...";
        }
        // The first kLineLimit lines reach the callback; each later one only raises the shared
        // dropped count.
        if (kept_ < OperatorProgram::kLineLimit) {
            ++kept_;
            line_(current_);
        } else {
            ++dropped_;
        }
        current_.clear();
        cut_ = false;
    }

    const std::function<void(const std::string&)>& line_;
    int& dropped_;
    std::string current_;
    bool cut_ = false;
    int kept_ = 0;
};

}  // namespace

// `missing` is only ever set to true here and never cleared, so the caller starts it at false.
std::string WhyNotRunnable(const std::string& program, bool& missing) {
    int error = 0;
    // Like sshd's StrictModes: root runs no program that someone else could have written.
    switch (InspectProgramFile(program, error)) {
        case ProgramFile::Runnable:
            return "";
        case ProgramFile::Missing:
            missing = true;
            return "";
        case ProgramFile::BrokenLink:
            return ProgramFileText::kBrokenLink;
        case ProgramFile::Folder:
            return ProgramFileText::kDirectory;
        case ProgramFile::NotRegular:
            return ProgramFileText::kNotRegularFile;
        case ProgramFile::ForeignOwner:
            return ProgramFileText::kForeignOwner + program;
        case ProgramFile::WritableByOthers:
            return ProgramFileText::kWritableByOthers + program;
        case ProgramFile::NotExecutable:
            return ProgramFileText::kNotExecutable;
        // Leaves the switch so that the system's text for the inspection error follows
        // kCannotInspect.
        case ProgramFile::CannotInspect:
            break;
    }
    return ProgramFileText::kCannotInspect + std::string(std::strerror(error));
}

std::vector<std::string> OperatorProgram::Environment(const std::string& home,
                                                      const std::vector<std::string>& own) {
    std::vector<std::string> environment;
    // The system's own entries for a command (PATH here; on Windows also where the
    // system is, SystemRoot and the like, without which its programs fail), LANG below.
    for (const std::string& entry : CommandEnvironment()) {
        // LANG is left out of the command entries so that the one LANG entry is the one chosen
        // below.
        if (entry.rfind("LANG=", 0) != 0) {
            environment.push_back(entry);
        }
    }
    environment.push_back("HOME=" + home);
    std::string lang = "LANG=C";
    std::vector<std::string> locale;
    for (const std::string& entry : ProcessEnvironment()) {
        if (entry.rfind("LC_", 0) == 0) {
            locale.push_back(entry);
        } else if (entry.rfind("LANG=", 0) == 0 && entry.size() > 5) {
            lang = entry;
        }
    }
    environment.push_back(lang);
    environment.insert(environment.end(), locale.begin(), locale.end());
    // The caller's entries come last and are not checked against the ones above, so a repeated
    // name appears twice.
    environment.insert(environment.end(), own.begin(), own.end());
    return environment;
}

ProgramEnd OperatorProgram::Run(const std::vector<std::string>& argv, const std::string& folder,
                                const std::vector<std::string>& environment,
                                std::chrono::milliseconds limit,
                                const std::optional<std::string>& input,
                                const std::function<void(const std::string&)>& line) {
    ProgramEnd result;
    if (argv.empty()) {
        result.whyNotRun = ProgramText::kMissing;
        return result;
    }
    bool missing = false;
    // A missing file gets its own message with the path, in place of the empty text WhyNotRunnable
    // returned.
    result.whyNotRun = WhyNotRunnable(argv.front(), missing);
    if (missing) {
        result.whyNotRun = std::string(ProgramText::kMissing) + " " + argv.front();
    }
    // The folders on the way are checked only once the file itself passes.
    if (result.whyNotRun.empty()) {
        // Whoever may write a folder on its way may put another program at its name.
        result.whyNotRun = UntrustedFolderOnPath(argv.front());
    }
    if (!result.whyNotRun.empty()) {
        return result;
    }

    int dropped = 0;
    LineSplitter splitter(line, dropped);
    ProgramRun run;
    run.argv = argv;
    run.input = input;
    run.environment = environment;
    run.workingFolder = folder;
    run.errorsToOutput = true;
    run.limit = limit;
    run.outputAfterExit = kOutputAfterExit;
    // Each piece of output is split as it arrives, so lines reach `line` during the run.
    run.onOutput = [&splitter](std::string_view piece) { splitter.add(piece); };
    const ProgramOutcome outcome = RunProgram(run);
    // This must come after RunProgram, so that a last line without a line end is handed on after
    // every piece.
    splitter.finish();
    result.droppedLines = dropped;
    result.outputHeldAfterExit = outcome.outputHeldAfterExit;

    // The dropped lines and the held-output flag are recorded even when the program could not
    // start.
    if (outcome.startError != 0) {
        result.whyNotRun =
            std::string(ProgramFileText::kCannotStart) + std::strerror(outcome.startError);
        return result;
    }
    result.exitCode = outcome.exitCode;
    result.signal = outcome.signal;
    // An overrun counts as Overran whatever exit code is reported.
    if (outcome.overran) {
        result.end = ProgramEnd::End::Overran;
    } else if (outcome.exitCode == 0) {
        result.end = ProgramEnd::End::Succeeded;
    } else {
        result.end = ProgramEnd::End::Failed;
    }
    return result;
}

}  // namespace krv
