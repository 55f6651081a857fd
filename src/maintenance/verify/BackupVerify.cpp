// The choice of what to prove: see BackupVerify.h.
#include "maintenance/verify/BackupVerify.h"

#include <algorithm>

namespace krv {

namespace {

// One day in seconds, 86400. A company whose last proof run was at second 1000 is passed over
// until now reaches 87400, because 87399 - 1000 is still below this.
constexpr std::int64_t kOncePerDaySeconds = 24 * 60 * 60;

}  // namespace

VerifySettingsRead VerifySettingsOf(const EnvironmentSettings& settings) {
    return {settings.verify, settings.refusalOf({Setting::kVerifyBudget, Setting::kVerifyHours,
                                                 Setting::kVerifyFolder, Setting::kVerifyFull})};
}

// The list is taken by value so each kept candidate can be moved into the result instead of
// copied.
std::vector<VerifyCandidate> ChooseForVerify(std::vector<VerifyCandidate> candidates,
                                             std::int64_t nowSeconds) {
    std::vector<VerifyCandidate> chosen;
    for (VerifyCandidate& c : candidates) {
        if (c.backupFile.empty() || c.newestProved) {
            continue;
        }
        if (c.lastVerifySeconds && nowSeconds - *c.lastVerifySeconds < kOncePerDaySeconds) {
            continue;
        }
        chosen.push_back(std::move(c));
    }
    // stable_sort keeps the callers' order among equal keys. A missing proof time becomes -1,
    // below any proof time from 0 on, so a never-proved company comes before one proved at second
    // 0.
    std::stable_sort(chosen.begin(), chosen.end(),
                     [](const VerifyCandidate& a, const VerifyCandidate& b) {
                         // Never proved (no value) before any proof; then the oldest proof.
                         const std::int64_t left = a.lastProofSeconds.value_or(-1);
                         const std::int64_t right = b.lastProofSeconds.value_or(-1);
                         return left < right;
                     });
    return chosen;
}

}  // namespace krv
