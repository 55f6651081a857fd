// What is known of each backup file for its proof, kept between runs in a small text file
// of the installation folder ("krvbackup-verify.state"), never in the register: the
// backup's name, size and time, the record counts its backup wrote (from the server's
// verbose output, kept when the backup is made), and the proof: its result ("ok",
// "error", or "rebuild" for a backup a rebuild restored and checked), when, and a
// summary of the counts or the failure. Kept here, not beside the .GBK: the backup folder
// is written by the server's group too, and a file there would be believed from anyone
// who may write it; the installation folder is root's alone, and retention never leaves
// a side file behind. Rewritten whole through a temporary file and a rename, never
// through a link; read only when root's and closed to group and others, and never
// rewritten when it is not believed (it stays as it is until mended). A record whose
// file is gone, or whose file no longer has its size and time, is dropped at the next
// rewrite.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace krv {

inline constexpr const char* kVerifyStateName = "krvbackup-verify.state";

struct VerifyRecord {
    std::string backupFile;  // full path
    std::uint64_t bytes = 0;
    std::int64_t fileSeconds = 0;  // the file's time of last change
    std::string counts;            // EncodeCounts of the backup's output; "" when unknown
    std::string result;            // "", kVerifyOk, kVerifyFailed or kVerifyByRebuild
    std::int64_t whenSeconds = 0;  // when the proof ended
    std::string detail;            // counts' summary, or the failure's first line

    bool proved() const;
    bool failed() const;
};

inline constexpr const char* kVerifyOk = "ok";
inline constexpr const char* kVerifyFailed = "error";
inline constexpr const char* kVerifyByRebuild = "rebuild";

class VerifyState {
public:
    explicit VerifyState(std::string path) : path_(std::move(path)) {}

    // The records; none when there is no file. A file that is a link, not regular, not
    // root's (or the running user's) or writable by group or others is not read:
    // nothing, and `refusal` says why.
    std::vector<VerifyRecord> Read(std::string* refusal = nullptr) const;
    // The record of the file as it is now (same size and time); nothing otherwise.
    static std::optional<VerifyRecord> Find(const std::vector<VerifyRecord>& records,
                                            const std::string& backupFile);
    // Replaces the file's record (a proof keeps the counts already recorded when it
    // brings none) and drops the records of files gone or changed; makes the file
    // durable. Raises KrvError, the refusal, when the file is not believed: it is then
    // left as it is.
    void Record(VerifyRecord record);

    const std::string& path() const { return path_; }

private:
    std::string path_;
};

// The state file of an installation folder.
std::string VerifyStatePathIn(const std::string& installationFolder);

}  // namespace krv
