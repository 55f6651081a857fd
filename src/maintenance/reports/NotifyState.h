// How the last notification of the operator ended (NotifyStep.h), kept between runs for
// `krvbackup --check` and the metrics: a small text file in the installation folder with
// one record (whether it succeeded, when, how the program ended, when one last
// succeeded). Rewritten whole through a temporary file and a rename after each
// notification; read only when the program may believe it. A file that is refused is
// never rewritten: the record says why it cannot be kept. There only once a notification
// has run.
#pragma once

#include <optional>
#include <string>

namespace krv {

inline constexpr const char* kNotifyStateName = "krvbackup-notify.state";

// The state file in the installation folder.
std::string NotifyStatePathIn(const std::string& installationFolder);

struct NotifyRecord {
    bool succeeded = false;
    std::string moment;        // "2024-05-03 14:30", this machine's local time
    std::string detail;        // how the program ended, as the logs say it
    std::string lastOkMoment;  // the same as moment, for the last one that succeeded
};

// What the check and the metrics know of the notifications.
struct NotifyFacts {
    std::optional<NotifyRecord> last;  // none before the first notification
    std::string stateProblem;          // "" when the state file was believed (or absent)
};

class NotifyState {
public:
    explicit NotifyState(std::string path) : path_(std::move(path)) {}

    // The record; none when there is no file. A file that is a link, not regular, not
    // root's (or the running user's) or writable by group or others is not read:
    // nothing, and `refusal` says why.
    std::optional<NotifyRecord> Read(std::string* refusal = nullptr) const;
    // Replaces the record (the last success kept when this one failed). Raises KrvError,
    // with the refusal when the file there is one the program may not believe (it is
    // left as it is).
    void Record(NotifyRecord record);

    const std::string& path() const { return path_; }

private:
    std::string path_;
};

// The facts of the state file at `path`, for the check.
NotifyFacts ReadNotifyFacts(const std::string& path);

}  // namespace krv
