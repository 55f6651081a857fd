// The proof of the backups: after a run's backups, within a time budget and a window of
// hours, the newest backup of each company that has no proof yet is restored by the
// server into a scratch database and compared with what its backup wrote (VerifyCounts.h);
// the result is kept per backup file (VerifyState.h). This header holds the choice of what
// to prove (the settings are the environment's, EnvironmentSettings.h); TDatosLic runs
// the proofs.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/Clock.h"
#include "settings/EnvironmentSettings.h"

namespace krv {

// The scratch database's name in the scratch folder: the program's own file, removed
// after each proof and at start-up.
inline constexpr const char* kVerifyScratchName = "krvbackup-verificacion.fdb";
struct VerifySettingsRead {
    VerifySettings settings;
    std::string error;  // "KRV_VERIFY_HOURS=abc: why"; the settings then are not used
};

// The four KRV_VERIFY_* settings (EnvironmentSettings.h) with the refusal of the first
// that was refused.
VerifySettingsRead VerifySettingsOf(const EnvironmentSettings& settings);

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
