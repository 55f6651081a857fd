// Running the off-site copy's program: see OffsiteCopy.h.
#include "maintenance/OffsiteCopy.h"

#include <cstdlib>
#include <cstring>

#include "maintenance/BatchFile.h"
#include "platform/ChildProcess.h"
#include "platform/TrustedFile.h"

// Read by Environment to copy this program's own LC_* variables.
extern char** environ;

namespace krv {

namespace {

bool isBlank(char c) {
    return c == ' ' || c == '\t';
}

// Splits the output into lines as it comes, keeping at most kLineLimit of them.
class LineSplitter {
public:
    // Holds references to the callback and the counter, so it must not outlive them; Run keeps all
    // three on its stack.
    LineSplitter(const std::function<void(const std::string&)>& line, int& dropped)
        : line_(line), dropped_(dropped) {}

    // A piece may end mid-line, so current_ and cut_ carry the partial line into the next call;
    // bytes past kLineLength are dropped and the line is only marked as cut.
    void add(std::string_view piece) {
        for (char c : piece) {
            if (c == '\n') {
                finishLine();
            } else if (current_.size() < OffsiteCopy::kLineLength) {
                current_ += c;
            } else {
                cut_ = true;
            }
        }
    }
    // The last line, when the output does not end with a line end.
    void finish() {
        // Output ending in a line end leaves current_ empty here, so no extra empty line is handed
        // on.
        if (!current_.empty() || cut_) {
            finishLine();
        }
    }

private:
    void finishLine() {
        if (!current_.empty() && current_.back() == '\r') {
            current_.pop_back();  // CR LF output
        }
        if (cut_) {
            current_ += "...";
        }
        // Lines past the limit are still read in full, only counted: 1003 lines give 1000 calls of
        // line_ and dropped_ of 3.
        if (kept_ < OffsiteCopy::kLineLimit) {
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

// One pass with two flags: `quoted` toggles at each double quote and `inWord` marks a word under
// way, so `/usr/bin/restic "my repo"x` gives "/usr/bin/restic" and "my repox", and `""` alone
// gives one empty word.
OffsiteCommand ParseOffsiteCommand(std::string_view setting) {
    OffsiteCommand command;
    std::string word;
    bool inWord = false;
    bool quoted = false;
    for (char c : setting) {
        const auto byte = static_cast<unsigned char>(c);
        // A tab is a blank; any other control byte, DEL included, refuses the whole setting.
        if ((byte < 0x20 && c != '\t') || byte == 0x7F) {
            command.error = OffsiteText::kControlCharacter;
        } else if (c == '"') {
            quoted = !quoted;
            inWord = true;
        } else if (quoted) {
            word += c;
        } else if (isBlank(c)) {
            if (inWord) {
                command.argv.push_back(word);
                word.clear();
                inWord = false;
            }
        } else if (c == '\'' || c == '\\') {
            command.error = OffsiteText::kShellQuoting;
        } else {
            word += c;
            inWord = true;
        }
        // Any refusal clears argv, so a caller never gets part of a command.
        if (!command.error.empty()) {
            command.argv.clear();
            return command;
        }
    }
    if (quoted) {
        command.argv.clear();
        command.error = OffsiteText::kUnclosedQuote;
        return command;
    }
    if (inWord) {
        command.argv.push_back(word);
    }
    // A prefix test: "restic" and "./restic" are both refused.
    if (!command.argv.empty() && command.argv.front().rfind('/', 0) != 0) {
        // No search along PATH and nothing relative to a working folder: the operator
        // says exactly which program root runs.
        command.argv.clear();
        command.error = OffsiteText::kNotFullPath;
    }
    return command;
}

std::chrono::milliseconds OffsiteTimeLimitFromEnvironment() {
    if (const char* minutes = std::getenv(kOffsiteTimeoutVariable)) {
        char* end = nullptr;
        const long value = std::strtol(minutes, &end, 10);
        // "30" gives 30 minutes; "", "30m", "0" and "1441" all give the default, since `end !=
        // minutes` rejects no digits and `*end == '\0'` rejects trailing text.
        if (end != minutes && *end == '\0' && value > 0 && value <= 24 * 60) {
            return std::chrono::minutes(value);
        }
    }
    return std::chrono::minutes(kOffsiteDefaultMinutes);
}

std::vector<std::string> OffsiteCopy::Environment(const std::string& home,
                                                  const std::string& backupName) {
    std::vector<std::string> environment;
    // Only the PATH entry is taken from CommandEnvironment; every other entry there is left out.
    for (const std::string& entry : CommandEnvironment()) {
        if (entry.rfind("PATH=", 0) == 0) {
            environment.push_back(entry);
        }
    }
    environment.push_back("HOME=" + home);
    const char* lang = std::getenv("LANG");
    // An empty LANG counts as unset, giving "LANG=C".
    environment.push_back(std::string("LANG=") + (lang != nullptr && *lang != '\0' ? lang : "C"));
    for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
        if (std::strncmp(*entry, "LC_", 3) == 0) {
            environment.emplace_back(*entry);
        }
    }
    environment.push_back("KRV_BACKUP_NAME=" + backupName);
    return environment;
}

OffsiteRun OffsiteCopy::Run(const std::vector<std::string>& argv, const std::string& backupFile,
                            const std::string& folder, const std::vector<std::string>& environment,
                            std::chrono::milliseconds limit,
                            const std::function<void(const std::string&)>& line) {
    OffsiteRun result;
    if (argv.empty()) {
        result.whyNotRun = OffsiteText::kMissing;
        return result;
    }
    bool missing = false;
    // `missing` says the program does not exist, and then the message is replaced by kMissing with
    // the program's path.
    result.whyNotRun = WhyNotRunnable(argv.front(), missing);
    if (missing) {
        result.whyNotRun = std::string(OffsiteText::kMissing) + " " + argv.front();
    }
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
    run.argv.push_back(backupFile);
    run.environment = environment;
    run.workingFolder = folder;
    run.errorsToOutput = true;
    run.limit = limit;
    run.outputAfterExit = kOutputAfterExit;
    // The lambda holds the splitter by reference, which stays valid because RunProgram returns
    // before the splitter leaves scope.
    run.onOutput = [&splitter](std::string_view piece) { splitter.add(piece); };
    const ProgramOutcome outcome = RunProgram(run);
    // Hands on the last line without a line end before `dropped` is copied, so that line is
    // counted too.
    splitter.finish();
    result.droppedLines = dropped;
    result.outputHeldAfterExit = outcome.outputHeldAfterExit;

    // A start error returns with end still NotRun and exitCode still -1.
    if (outcome.startError != 0) {
        result.whyNotRun =
            std::string(BatchFileText::kCannotStart) + std::strerror(outcome.startError);
        return result;
    }
    result.exitCode = outcome.exitCode;
    result.signal = outcome.signal;
    // Overran is tested first, so it wins over whatever exit code the outcome carries.
    if (outcome.overran) {
        result.end = OffsiteRun::End::Overran;
    } else if (outcome.exitCode == 0) {
        result.end = OffsiteRun::End::Succeeded;
    } else {
        result.end = OffsiteRun::End::Failed;
    }
    return result;
}

}  // namespace krv
