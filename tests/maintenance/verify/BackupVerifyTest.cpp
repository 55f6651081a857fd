// The proof of the backups without a database server: the settings with their refusals,
// the window of hours and the choice of what to prove.
#include "maintenance/verify/BackupVerify.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>

#include "maintenance/verify/VerifyState.h"
#include "support/Settings.h"
#include "support/TempDir.h"

namespace krv {
namespace {

using test::TempDir;
namespace fs = std::filesystem;

// The proofs' settings as the data module takes them from these variables.
VerifySettingsRead ReadVerify(const std::map<std::string, std::string>& variables) {
    return VerifySettingsOf(test::SettingsOf(variables));
}

TEST(VerifySettingsEnvironment, DefaultsGoodValuesAndRefusalsThatNameTheSetting) {
    // With nothing set, the budget is 20 minutes and the window is kept as minutes since midnight:
    // 22:00 is 1320 and 06:00 is 360. The scratch folder is Verificacion/ inside the backups'
    // folder.
    VerifySettingsRead read = ReadVerify({});
    EXPECT_EQ(read.error, "");
    EXPECT_EQ(read.settings.budget, std::chrono::minutes(20));
    EXPECT_EQ(read.settings.windowStart, 22 * 60);
    EXPECT_EQ(read.settings.windowEnd, 6 * 60);
    EXPECT_FALSE(read.settings.fullValidation);
    EXPECT_EQ(read.settings.ScratchFolder("/srv/b/"), "/srv/b/Verificacion/");

    // Hours may come with or without minutes, so 1:30-05 gives 90 and 300. A budget of 0 is
    // accepted, "si" turns on full validation, and the folder gets a trailing slash.
    read = ReadVerify({{"KRV_VERIFY_BUDGET", "0"},
                       {"KRV_VERIFY_HOURS", "1:30-05"},
                       {"KRV_VERIFY_FOLDER", "/srv/scratch"},
                       {"KRV_VERIFY_FULL", "si"}});
    EXPECT_EQ(read.error, "");
    EXPECT_EQ(read.settings.budget, std::chrono::minutes(0));
    EXPECT_EQ(read.settings.windowStart, 90);
    EXPECT_EQ(read.settings.windowEnd, 300);
    EXPECT_EQ(read.settings.ScratchFolder("/srv/b/"), "/srv/scratch/");
    EXPECT_TRUE(read.settings.fullValidation);
#ifdef _WIN32
    // A drive's folder, as a Windows operator names it.
    read = ReadVerify({{"KRV_VERIFY_FOLDER", "D:\\Verificacion"}});
    EXPECT_EQ(read.error, "");
    // The drive path keeps its backslashes; only a "/" is added.
    EXPECT_EQ(read.settings.ScratchFolder("C:\\b\\"), "D:\\Verificacion/");
#endif

    // The refused values are a word, a negative budget or one of 1441 minutes, an hour without a
    // range, hour 25 or minute 60, and a relative folder, drive-relative C:scratch included. An
    // unknown word for full validation is refused as well.
    const std::pair<const char*, const char*> refused[] = {
        {"KRV_VERIFY_BUDGET", "veinte"},  {"KRV_VERIFY_BUDGET", "-5"},
        {"KRV_VERIFY_BUDGET", "1441"},    {"KRV_VERIFY_HOURS", "22:00"},
        {"KRV_VERIFY_HOURS", "25-06"},    {"KRV_VERIFY_HOURS", "22:60-06:00"},
        {"KRV_VERIFY_FOLDER", "scratch"}, {"KRV_VERIFY_FOLDER", "C:scratch"},
        {"KRV_VERIFY_FULL", "quizas"},
    };
    for (const auto& [variable, value] : refused) {
        read = ReadVerify({{variable, value}});
        // Each refusal must begin with the variable and its value, as "KRV_VERIFY_HOURS=22:00: ".
        EXPECT_EQ(read.error.rfind(std::string(variable) + "=" + value + ": ", 0), 0u)
            << variable << "=" << value << ": " << read.error;
    }
}

TEST(VerifyWindow, TheNightWindowAndAWholeDay) {
    struct Case {
        int start;
        int end;
        int hour;
        int minute;
        bool inside;
    };
    // The start is inclusive and the end exclusive, so 22:00 and 05:59 fall inside 22-06 and 06:00
    // does not. A start after the end wraps past midnight, and both 0-0 and 0-1440 mean the whole
    // day.
    const Case cases[] = {
        {22 * 60, 6 * 60, 22, 0, true},   {22 * 60, 6 * 60, 23, 59, true},
        {22 * 60, 6 * 60, 0, 0, true},    {22 * 60, 6 * 60, 5, 59, true},
        {22 * 60, 6 * 60, 6, 0, false},   {22 * 60, 6 * 60, 12, 0, false},
        {22 * 60, 6 * 60, 21, 59, false}, {1 * 60, 5 * 60, 3, 0, true},
        {1 * 60, 5 * 60, 23, 0, false},   {0, 0, 12, 0, true},
        {0, 24 * 60, 12, 0, true},
    };
    for (const Case& c : cases) {
        VerifySettings settings;
        settings.windowStart = c.start;
        settings.windowEnd = c.end;
        LocalDateTime at;
        at.hour = c.hour;
        at.minute = c.minute;
        EXPECT_EQ(settings.InWindow(at), c.inside)
            << c.start << "-" << c.end << " at " << c.hour << ":" << c.minute;
    }
}

TEST(VerifyChoice, NeverProvedFirstThenTheOldestProofAndAtMostOnceADay) {
    constexpr std::int64_t kNow = 1'714'780'000;
    constexpr std::int64_t kDay = 24 * 60 * 60;
    const auto candidate = [](const char* company, bool newestProved,
                              std::optional<std::int64_t> lastProof,
                              std::optional<std::int64_t> lastVerify) {
        VerifyCandidate c;
        c.company = company;
        c.backupFile = std::string("/b/") + company + ".GBK";
        c.newestProved = newestProved;
        c.lastProofSeconds = lastProof;
        c.lastVerifySeconds = lastVerify;
        return c;
    };
    // A company whose newest backup is already proved is left out, and so is one tried less than a
    // day ago: "tried an hour ago" goes although its proof is three days old. "Failed yesterday"
    // is a day and 60 seconds back, so it stays. Ones without a proof come first, the never tried
    // before the failed one, then the rest from the oldest proof.
    const std::vector<VerifyCandidate> chosen = ChooseForVerify(
        {
            candidate("proved a week ago", false, kNow - 7 * kDay, kNow - 7 * kDay),
            candidate("newest already proved", true, kNow - 2 * kDay, kNow - 2 * kDay),
            candidate("proved two days ago", false, kNow - 2 * kDay, kNow - 2 * kDay),
            candidate("never proved", false, std::nullopt, std::nullopt),
            candidate("tried an hour ago", false, kNow - 3 * kDay, kNow - 3600),
            candidate("failed yesterday", false, std::nullopt, kNow - kDay - 60),
        },
        kNow);
    std::vector<std::string> order;
    for (const VerifyCandidate& c : chosen) {
        order.push_back(c.company);
    }
    EXPECT_EQ(order, (std::vector<std::string>{"never proved", "failed yesterday",
                                               "proved a week ago", "proved two days ago"}));
    // A company without a backup file has nothing to prove.
    VerifyCandidate none = candidate("no backup", false, std::nullopt, std::nullopt);
    // An empty backupFile alone keeps a candidate out, even one never proved.
    none.backupFile.clear();
    EXPECT_TRUE(ChooseForVerify({none}, kNow).empty());
}

}  // namespace
}  // namespace krv
