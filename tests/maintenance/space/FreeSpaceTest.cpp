// The pieces of the free-space guard that need no server: the reserve setting, bytes as
// people read them and the local-server rule.
#include <gtest/gtest.h>

#include "base/KrvError.h"
#include "maintenance/space/FreeSpace.h"

namespace krv {
namespace {

TEST(FreeReserve, ASizeOrAShareOfTheVolume) {
    constexpr std::uint64_t kVolume = 1000ull << 30;  // 1000 GiB
    const struct {
        const char* text;
        std::uint64_t bytes;
    } cases[] = {
        {"10%", 100ull << 30},
        {"0%", 0},
        {"100%", kVolume},
        {"0", 0},
        {"1048576", 1 << 20},
        {"500M", 500ull << 20},
        {"5G", 5ull << 30},
        {"64K", 64 << 10},
        {"64k", 64 << 10},
        {"2T", 2ull << 40},
        {"7B", 7},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FreeReserve::Parse(c.text).BytesOf(kVolume), c.bytes) << c.text;
    }
    // A share is rounded up, never below what it says.
    EXPECT_EQ(FreeReserve::Parse("10%").BytesOf(1001), 101u);
    for (const char* bad : {"", "%", "10 %", "101%", "-1", "5GB", "5 G", "1.5G", "ten",
                            "99999999999999999999", "9999999999999T"}) {
        EXPECT_THROW(FreeReserve::Parse(bad), KrvError) << bad;
    }
}

TEST(FreeSpace, BytesAsPeopleReadThem) {
    EXPECT_EQ(FormatBytes(0), "0 B");
    EXPECT_EQ(FormatBytes(1023), "1023 B");
    EXPECT_EQ(FormatBytes(1536), "1.5 KiB");
    EXPECT_EQ(FormatBytes(12ull << 20), "12.0 MiB");
    EXPECT_EQ(FormatBytes(5ull << 40), "5.0 TiB");
}

TEST(FreeSpace, TheServerOfThisMachine) {
    for (const char* local : {"", "  ", "localhost", "LocalHost", "127.0.0.1", "::1",
                              "localhost/3050", " 127.0.0.1/3051 "}) {
        EXPECT_TRUE(IsLocalServer(local)) << local;
    }
    for (const char* remote :
         {"db.example.org", "10.0.0.5", "127.0.0.2", "localhost.lan", "servidor/3050"}) {
        EXPECT_FALSE(IsLocalServer(remote)) << remote;
    }
}

}  // namespace
}  // namespace krv
