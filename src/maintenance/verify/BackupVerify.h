// The proof of the backups: after a run's backups, within a time budget and a window of
// hours, the newest backup of each company that has no proof yet is restored by the
// server into a scratch database and compared with what its backup wrote (VerifyCounts.h);
// the result is kept per backup file (VerifyState.h). This header holds the settings and
// the choice of what to prove; TDatosLic runs the proofs.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/Clock.h"

namespace krv {

inline constexpr const char* kVerifyBudgetVariable = "KRV_VERIFY_BUDGET";
inline constexpr const char* kVerifyHoursVariable = "KRV_VERIFY_HOURS";
inline constexpr const char* kVerifyFolderVariable = "KRV_VERIFY_FOLDER";
inline constexpr const char* kVerifyFullVariable = "KRV_VERIFY_FULL";
// The scratch database's name in the scratch folder: the program's own file, removed
// after each proof and at start-up.
inline constexpr const char* kVerifyScratchName = "krvbackup-verificacion.fdb";
// The scratch folder below the backup folder when KRV_VERIFY_FOLDER is not set.
inline constexpr const char* kVerifyDefaultFolder = "Verificacion/";

struct VerifySettings {
    // Minutes of proofs after a run (a proof begun goes on to its end); 0: none.
    std::chrono::minutes budget{20};
    // The window of hours, minutes of the day; start == end: the whole day. The default
    // is the night, 22:00 to 06:00.
    int windowStart = 22 * 60;
    int windowEnd = 6 * 60;
    std::string folder;  // "" for the default below the backup folder
    bool fullValidation = false;

    bool InWindow(const LocalDateTime& at) const;
    // The scratch folder, ending in "/".
    std::string ScratchFolder(const std::string& backupFolder) const;
};

struct VerifySettingsRead {
    VerifySettings settings;
    std::string error;  // "KRV_VERIFY_HOURS=abc: why"; the settings then are not used
};

// The settings of the environment; a value that cannot be read is an error, never a
// silent default.
VerifySettingsRead ReadVerifySettings();

// A company's newest backup and what is known of the company's proofs.
struct VerifyCandidate {
    std::string company;  // "{CODIGO} - {NOMBRE}"
    std::string databasePath;
    std::string backupFile;
    bool newestProved = false;                      // its newest backup has a result already
    std::optional<std::int64_t> lastProofSeconds;   // the company's last good proof
    std::optional<std::int64_t> lastVerifySeconds;  // the company's last proof run, any result
};

// What a run proves, in order: each company whose newest backup has no result yet and
// that had no proof run in the last day; the companies never proved first, then those
// whose last proof is oldest.
std::vector<VerifyCandidate> ChooseForVerify(std::vector<VerifyCandidate> candidates,
                                             std::int64_t nowSeconds);

}  // namespace krv
