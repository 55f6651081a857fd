// The monitoring check without a server: the newest backup among a folder's names.
#include <gtest/gtest.h>

#include "maintenance/reports/RegisterCheck.h"

namespace krv {
namespace {

TEST(RegisterCheck, NewestBackupAmongTheFolderNames) {
    const std::vector<std::string> names{
        "EMP1-20240503-1430.GBK",     "EMP1-20240503-1430-2.GBK", "EMP1-20240503-1430-10.GBK",
        "EMP1-20240502-2359.GBK",     "EMP10-20250101-0000.GBK",  "EMP1-20260101-0000.gbk",
        "EMP1-2026010-10000.GBK",     "EMP1-20260101-0000-0.GBK", "EMP1-20260101-0000-x.GBK",
        "EMP1-20260101-0000.GBK.tmp", "Log Backup KRV 202405.txt"};
    EXPECT_EQ(NewestBackupName(names, "EMP1"), "EMP1-20240503-1430-10.GBK");
    EXPECT_EQ(NewestBackupName(names, "EMP10"), "EMP10-20250101-0000.GBK");
    EXPECT_EQ(NewestBackupName(names, "EMP2"), "");
    EXPECT_EQ(NewestBackupName({"A-20240503-1430.GBK", "A-20240503-1431.GBK"}, "A"),
              "A-20240503-1431.GBK");
    // Across years whose stamps as one number times a billion leave 64 bits.
    EXPECT_EQ(NewestBackupName({"A-20300101-0000.GBK", "A-20291231-2359-3.GBK"}, "A"),
              "A-20300101-0000.GBK");
}

}  // namespace
}  // namespace krv
