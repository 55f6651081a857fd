// Which file a fetch from the off-site copy placed, chosen from the folder's entries
// before and after the program ran: the newest new backup of the company at or before
// the time, and never a link, an empty file, another company's or one that was there.
#include "maintenance/restore/FetchChoice.h"

#include <gtest/gtest.h>

namespace krv {

// Lets gtest print a FetchPassedOver in failure messages, as its name and reason number. It sits
// in krv, not in the unnamed namespace, so gtest's argument-dependent lookup finds it.
void PrintTo(const FetchPassedOver& passed, std::ostream* out) {
    *out << passed.name << ":" << static_cast<int>(passed.why);
}

namespace {

using Kind = FetchFolderEntry::Kind;

// The identity defaults to "1:" plus the name. The same name before and after then counts as the
// same file unless a case gives it another identity.
FetchFolderEntry file(const std::string& name, std::uint64_t size = 100,
                      const std::string& identity = "") {
    return {name, Kind::Regular, size, identity.empty() ? "1:" + name : identity};
}
// Links and other entries have no size and no identity.
FetchFolderEntry link(const std::string& name) {
    return {name, Kind::Link, 0, ""};
}
FetchFolderEntry folder(const std::string& name) {
    return {name, Kind::Other, 0, ""};
}

// passedOver is compared as a whole vector, so both the order and the reason of each entry not
// taken must match.
struct ChoiceCase {
    const char* name;
    std::vector<FetchFolderEntry> before;
    std::vector<FetchFolderEntry> after;
    std::string at;  // "" for the newest
    std::string taken;
    std::vector<FetchPassedOver> passedOver;
};

// An entry that was in before with the same identity and size is WasThere. A changed identity or a
// changed size at an old name makes it a new file. Names of other companies, other shapes and
// folders are OtherName; links, non-regular entries and empty files are refused on their own. An
// empty after gives an empty name and nothing passed over.
TEST(FetchChoice, TheNewestNewBackupOfTheCompanyAtOrBeforeTheTimeIsTaken) {
    const std::string a = "EMP1-20240501-1430.GBK";
    const std::string b = "EMP1-20240502-1430.GBK";
    const std::string b2 = "EMP1-20240502-1430-2.GBK";
    const std::string later = "EMP1-20240503-0900.GBK";
    const ChoiceCase cases[] = {
        {"the newest, latest asked for",
         {},
         {file(a), file(later), file(b)},
         "",
         later,
         {{a, FetchPassOver::Older}, {b, FetchPassOver::Older}}},
        {"at a time between two",
         {},
         {file(a), file(b), file(later)},
         "2024-05-02 20:00",
         b,
         {{later, FetchPassOver::AfterTime}, {a, FetchPassOver::Older}}},
        {"at the very minute of one",
         {},
         {file(b), file(later)},
         "2024-05-03 09:00",
         later,
         {{b, FetchPassOver::Older}}},
        {"the later of one minute's two names",
         {},
         {file(b), file(b2)},
         "2024-05-02 14:30",
         b2,
         {{b, FetchPassOver::Older}}},
        {"another company's file and other names",
         {},
         {file("EMP10-20240503-0900.GBK"), file("EMP1.GDB"), file(a), folder("EMP1")},
         "",
         a,
         {{"EMP10-20240503-0900.GBK", FetchPassOver::OtherName},
          {"EMP1.GDB", FetchPassOver::OtherName},
          {"EMP1", FetchPassOver::OtherName}}},
        {"a link, a folder at a backup's name and an empty file",
         {},
         {link(later), folder(b2), file(b, 0), file(a)},
         "",
         a,
         {{later, FetchPassOver::Link},
          {b2, FetchPassOver::NotRegular},
          {b, FetchPassOver::Empty}}},
        {"nothing but a link", {}, {link(later)}, "", "", {{later, FetchPassOver::Link}}},
        {"only another company's",
         {},
         {file("EMP2-20240503-0900.GBK")},
         "",
         "",
         {{"EMP2-20240503-0900.GBK", FetchPassOver::OtherName}}},
        {"only later than the time",
         {},
         {file(later)},
         "2024-05-01 00:00",
         "",
         {{later, FetchPassOver::AfterTime}}},
        {"the folder's old files are not the program's",
         {file(a), file("EMP2-20240503-0900.GBK"), file(later)},
         {file(a), file("EMP2-20240503-0900.GBK"), file(later)},
         "2024-05-02 00:00",
         "",
         {{a, FetchPassOver::WasThere}}},
        {"an older one fetched beside an old newer one",
         {file(b)},
         {file(a), file(b)},
         "",
         a,
         {{b, FetchPassOver::WasThere}}},
        {"another file at an old name is new",
         {file(b, 100, "1:old")},
         {file(b, 100, "1:new")},
         "",
         b,
         {}},
        {"a file that grew at an old name is new",
         {file(b, 100, "1:same")},
         {file(b, 200, "1:same")},
         "",
         b,
         {}},
        {"an empty folder stays empty", {}, {}, "", "", {}},
    };
    // An empty at asks for the newest. Otherwise the case's time must be readable by
    // ReadFetchTime. The company's name part is always "EMP1".
    for (const ChoiceCase& c : cases) {
        std::optional<NameStamp> at;
        if (!c.at.empty()) {
            at = ReadFetchTime(c.at);
            ASSERT_TRUE(at.has_value()) << c.name;
        }
        const FetchChoice choice = ChooseFetchedBackup(c.before, c.after, "EMP1", at);
        EXPECT_EQ(choice.name, c.taken) << c.name;
        EXPECT_EQ(choice.passedOver, c.passedOver) << c.name;
    }
}

// Only "YYYY-MM-DD HH:MM" with real ranges is read. minuteKey packs it as 202405031430. Seconds, a
// "T", a trailing space, unpadded fields, a sign, month 13 or hour 24 are refused.
TEST(FetchChoice, TheTimeIsReadAsTheCommandLineGivesIt) {
    const std::optional<NameStamp> at = ReadFetchTime("2024-05-03 14:30");
    ASSERT_TRUE(at.has_value());
    EXPECT_EQ(at->minuteKey(), 202405031430LL);
    for (const char* bad :
         {"", "latest", "2024-05-03", "2024-05-03 14:30:00", "2024-13-03 14:30", "2024-05-03 24:00",
          "2024-05-03T14:30", "2024-05-03 1430 ", "2024-5-3 14:30", "+024-05-03 14:30"}) {
        EXPECT_FALSE(ReadFetchTime(bad).has_value()) << bad;
    }
}

}  // namespace
}  // namespace krv
