// TDatosLic's fetch from the off-site copy (OffsiteFetch.h): the operator's program runs
// as every program of theirs does (OperatorProgram.h), within KRV_OFFSITE_TIMEOUT, in the
// folder it must fill; then the folder is read again and the file taken is chosen there
// (FetchChoice.h), whatever the program said.
#include <algorithm>
#include <filesystem>
#include <map>

#include "base/ControlEscape.h"
#include "maintenance/offsite/OffsiteCopy.h"
#include "maintenance/pass/TDatosLic.h"
#include "maintenance/restore/FetchChoice.h"
#include "maintenance/restore/FetchText.h"
#include "platform/FileSystem.h"
#include "platform/RetentionFolder.h"

namespace krv {

namespace {

// Adds "/" unless the folder already ends in '/' or '\\': "/srv/in" becomes "/srv/in/", while
// "C:\in\" is kept.
std::string withSeparator(const std::string& folder) {
    if (!folder.empty() && (folder.back() == '/' || folder.back() == '\\')) {
        return folder;
    }
    return folder + "/";
}

// The folder's entries, by name, as read without following a link at a name; none with
// `error` set when it cannot be read.
std::vector<FetchFolderEntry> readFolder(const std::string& folder, std::string& error) {
    // Takes two listings: every entry's name, and RetentionFolder's regular files with their sizes
    // and identities. If either fails, no entries are returned. `error` then falls back to the
    // folder's name when the failing call left it empty.
    bool read = false;
    const std::vector<std::string> names = FolderEntryNames(folder, read);
    std::optional<RetentionFolder> opened = RetentionFolder::Open(folder, error);
    if (!read || !opened) {
        if (error.empty()) {
            error = folder;
        }
        return {};
    }
    // Keyed by name, so that a listed name found among the regular files stays Regular (the
    // entry's default kind) and gets their size and identity.
    std::map<std::string, FolderFile> regular;
    for (FolderFile& file : opened->RegularFiles()) {
        std::string name = file.name;
        regular.emplace(std::move(name), std::move(file));
    }
    std::vector<FetchFolderEntry> entries;
    for (const std::string& name : names) {
        if (name == "." || name == "..") {
            continue;
        }
        FetchFolderEntry entry;
        entry.name = name;
        if (const auto file = regular.find(name); file != regular.end()) {
            entry.size = file->second.size;
            entry.identity = file->second.identity;
        } else {
            // Any other entry is a Link when its own identity reads and differs from the one with
            // the link followed; otherwise it is Other.
            const std::string path = withSeparator(folder) + name;
            const std::string itself = FileIdentity(path, AtLink::Itself);
            entry.kind = !itself.empty() && itself != FileIdentity(path, AtLink::Followed)
                             ? FetchFolderEntry::Kind::Link
                             : FetchFolderEntry::Kind::Other;
        }
        entries.push_back(std::move(entry));
    }
    // Sorted by name, so passed-over entries are reported, and ties are broken, in name order
    // rather than the folder's order.
    std::sort(entries.begin(), entries.end(),
              [](const FetchFolderEntry& a, const FetchFolderEntry& b) { return a.name < b.name; });
    return entries;
}

// Why a file is not taken, in the logs' words (`spanish`) or the command line's.
std::string passOverText(FetchPassOver why, bool spanish, const std::string& namePart,
                         const std::string& at) {
    // Older, and any value outside the enum, falls to the line after the switch.
    switch (why) {
        case FetchPassOver::OtherName:
            return (spanish ? FetchText::kOtherNameEs : FetchText::kOtherName) + namePart;
        case FetchPassOver::AfterTime:
            return (spanish ? FetchText::kAfterTimeEs : FetchText::kAfterTime) + at;
        case FetchPassOver::Link:
            return spanish ? FetchText::kLinkEs : FetchText::kLink;
        case FetchPassOver::NotRegular:
            return spanish ? FetchText::kNotRegularEs : FetchText::kNotRegular;
        case FetchPassOver::Empty:
            return spanish ? FetchText::kEmptyEs : FetchText::kEmpty;
        case FetchPassOver::WasThere:
            return spanish ? FetchText::kWasThereEs : FetchText::kWasThere;
        case FetchPassOver::Older:
            break;
    }
    return spanish ? FetchText::kOlderEs : FetchText::kOlder;
}

// A name part as the backups' names have it: not empty, one name (no separator), no
// control character, not an option.
bool isNamePart(const std::string& name) {
    // The name part goes to the operator's program as an argument and into its environment, so a
    // name such as "-x" or "a/b" is refused before anything runs.
    return !name.empty() && name.front() != '-' && name != "." && name != ".." &&
           std::none_of(name.begin(), name.end(), [](char c) {
               const auto byte = static_cast<unsigned char>(c);
               return c == '/' || c == '\\' || byte < 0x20 || byte == 0x7F;
           });
}

}  // namespace

// Input checks stop at the first failure, in order: the command is set, the name part, the time,
// the folder; none of them logs. From the start line on, every return is logged except a failing
// second listing and a thrown exception.
FetchOutcome TDatosLic::FetchFromOffsite(const FetchRequest& request) {
    FetchOutcome outcome;
    // Both logs, or the activity alone when no run log is open.
    const auto bothLogs = [this](const std::string& line) {
        log_.AddActivity(line);
        if (log_.IsRunLogOpen()) {
            log_.WriteRunLog(line);
        }
    };
    const auto runLog = [this](const std::string& line) {
        if (log_.IsRunLogOpen()) {
            log_.WriteRunLog(line);
        } else {
            log_.AddActivity(line);
        }
    };
    try {
        const ProgramCommand& command = settings_.offsiteFetchCommand;
        if (!command.set()) {
            outcome.failure = FetchText::kNotSet;
            return outcome;
        }
        if (!isNamePart(request.backupName)) {
            outcome.failure = FetchText::kBadName + EscapeControls(request.backupName);
            return outcome;
        }
        std::optional<NameStamp> atOrBefore;
        // An empty time means the newest; any other text must read as "yyyy-mm-dd HH:MM".
        if (!request.at.empty()) {
            atOrBefore = ReadFetchTime(request.at);
            if (!atOrBefore) {
                outcome.failure = FetchText::kBadTime + EscapeControls(request.at);
                return outcome;
            }
        }
        // The folder must be a full path that is a folder now, since the program runs in it and is
        // given it as its last argument.
        if (!IsFullPath(request.folder) || !IsFolder(request.folder)) {
            outcome.failure = FetchText::kBadFolder + EscapeControls(request.folder);
            return outcome;
        }
        const std::string folder = withSeparator(request.folder);
        // `at` is what the program and the logs are given: either the time as typed or kLatest.
        const std::string at = request.at.empty() ? FetchText::kLatest : request.at;

        bothLogs(FetchText::kFetchStarts + request.company);
        // A command error, or a refused off-site timeout, stops the program from running. That
        // reason is put into `ended` instead, so it reaches the same logging as the program's
        // ends.
        std::string whyNotRun = command.error;
        if (whyNotRun.empty()) {
            whyNotRun = settings_.refusalOf({Setting::kOffsiteTimeout});
        }
        std::string listError;
        // The folder is listed before only when the program will run. That listing is what
        // separates the files the program placed from those already there.
        const std::vector<FetchFolderEntry> before = whyNotRun.empty()
                                                         ? readFolder(request.folder, listError)
                                                         : std::vector<FetchFolderEntry>{};
        if (!listError.empty()) {
            outcome.failure = FetchText::kCannotList + EscapeControls(listError);
            bothLogs(FetchText::kFetchNotRun + EscapeControls(listError) + ": " + request.company);
            return outcome;
        }

        ProgramEnd ended;
        const std::chrono::milliseconds limit = settings_.offsiteTimeout;
        if (!whyNotRun.empty()) {
            ended.whyNotRun = whyNotRun;
        } else {
            // The program gets its own arguments, then the name part, the time (or kLatest) and
            // the folder as given, without the added separator, e.g. "ACME 2024-05-03 14:35
            // /srv/in".
            std::vector<std::string> argv = command.argv;
            argv.insert(argv.end(), {request.backupName, at, request.folder});
            runLog(FetchText::kFetchArguments + EscapeControls(request.backupName) + " " +
                   EscapeControls(at) + " " + EscapeControls(request.folder));
            progress(request.company, ProgressText::kOffsite);
            // The work folder is made absolute because the program runs with the target folder as
            // its current folder.
            const std::string home = std::filesystem::absolute(global_.WorkDir()).string();
            ended = OperatorProgram::Run(
                argv, request.folder, OffsiteCopy::Environment(home, request.backupName), limit,
                std::nullopt, [this, &runLog, &request](const std::string& line) {
                    const std::string shown = EscapeControls(line);
                    progress(request.company, ProgressText::kOffsite, shown);
                    // A failed log write is kept inside the callback so it does not escape into
                    // the program's run.
                    try {
                        runLog(FetchText::kFetchOutput + shown);
                    } catch (const std::exception&) {
                        // The end's line says so, or fails the same way.
                    }
                });
            // Clears the progress shown for the company once the program has ended.
            progress({}, "");
            if (ended.droppedLines > 0) {
                runLog(FetchText::kFetchLinesDropped + std::to_string(ended.droppedLines));
            }
            if (ended.outputHeldAfterExit) {
                runLog(FetchText::kFetchLeftRunning);
            }
        }

        // Only Succeeded goes on to read the folder. Every other end logs with the company and
        // returns its own failure text.
        switch (ended.end) {
            case ProgramEnd::End::Succeeded:
                bothLogs(FetchText::kFetchExited + std::string("0: ") + request.company);
                break;
            case ProgramEnd::End::Failed:
                // A nonzero signal means the program was ended by a signal, so that number is
                // shown instead of an exit code.
                if (ended.signal != 0) {
                    bothLogs(FetchText::kFetchSignal + std::to_string(ended.signal) + ": " +
                             request.company);
                    outcome.failure = FetchText::kSignalled + std::to_string(ended.signal);
                } else {
                    bothLogs(FetchText::kFetchFailed + std::to_string(ended.exitCode) + ": " +
                             request.company);
                    outcome.failure = FetchText::kExited + std::to_string(ended.exitCode);
                }
                return outcome;
            case ProgramEnd::End::Overran: {
                // The limit in whole seconds, truncated: 90500 ms is shown as 90.
                const std::string seconds =
                    std::to_string(std::chrono::duration_cast<std::chrono::seconds>(limit).count());
                bothLogs(FetchText::kFetchOverran + seconds + FetchText::kSecondsStopped +
                         request.company);
                outcome.failure = FetchText::kOverran + seconds + FetchText::kOverranEnd;
                return outcome;
            }
            case ProgramEnd::End::NotRun:
                bothLogs(FetchText::kFetchNotRun + EscapeControls(ended.whyNotRun) + ": " +
                         request.company);
                outcome.failure = FetchText::kNotRun + EscapeControls(ended.whyNotRun);
                return outcome;
        }

        // The folder is read again whatever the program said. listError is still empty here,
        // because a failing first listing returned above.
        const std::vector<FetchFolderEntry> after = readFolder(request.folder, listError);
        if (!listError.empty()) {
            outcome.failure = FetchText::kCannotList + EscapeControls(listError);
            return outcome;
        }
        const FetchChoice choice =
            ChooseFetchedBackup(before, after, request.backupName, atOrBefore);
        // Every passed-over file goes to the run log in the logs' Spanish words, even when a file
        // is taken.
        for (const FetchPassedOver& passed : choice.passedOver) {
            runLog(FetchText::kFetchPassedOver + EscapeControls(passed.name) + ": " +
                   passOverText(passed.why, true, request.backupName, at));
        }
        // When nothing is taken, the failure names the name part, the time if one was asked, the
        // folder, and each passed-over file with its reason in the command line's words.
        if (choice.name.empty()) {
            bothLogs(FetchText::kFetchNothingTaken + request.backupName +
                     (atOrBefore ? FetchText::kUpTo + at : std::string(FetchText::kUpToLatest)) +
                     FetchText::kInFolder + EscapeControls(folder) + ": " + request.company);
            outcome.failure = FetchText::kNothingPlaced + request.backupName +
                              (atOrBefore ? FetchText::kAtOrBefore + at : std::string()) +
                              FetchText::kIn + EscapeControls(folder);
            for (const FetchPassedOver& passed : choice.passedOver) {
                outcome.failure += "; " + EscapeControls(passed.name) + ": " +
                                   passOverText(passed.why, false, request.backupName, at);
            }
            return outcome;
        }
        // `folder` ends in a separator, so "/srv/in" and "ACME-20240503-1435.GBK" give
        // "/srv/in/ACME-20240503-1435.GBK".
        outcome.backupFile = folder + choice.name;
        bothLogs(FetchText::kFetchTaken + EscapeControls(outcome.backupFile) + ": " +
                 request.company);
    } catch (const std::exception& e) {
        // A throw after the path is set clears it, so a backup file and a failure never come back
        // together.
        outcome.backupFile.clear();
        outcome.failure = e.what();
    }
    return outcome;
}

}  // namespace krv
