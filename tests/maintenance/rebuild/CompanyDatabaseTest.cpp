// The comparison of a restored database's rows with the frozen original's: any table
// missing on either side, or counted differently, is a difference, and so a reason not to
// swap the restored database in.
#include "maintenance/rebuild/CompanyDatabase.h"

#include <gtest/gtest.h>

namespace krv {
namespace {

TEST(CompanyDatabase, FirstDifferenceNamesAnyTableMissingOrCountedDifferently) {
    struct Case {
        const char* what;
        TableRows original;
        TableRows restored;
        std::string difference;
    };
    const Case cases[] = {
        {"the same tables and rows",
         {{"ASIENTOS", 200}, {"CUENTAS", 0}},
         {{"ASIENTOS", 200}, {"CUENTAS", 0}},
         ""},
        {"no tables on either side", {}, {}, ""},
        {"a table missing from the restored database",
         {{"ASIENTOS", 200}, {"CUENTAS", 12}},
         {{"ASIENTOS", 200}},
         "CUENTAS: 12 / -"},
        {"an empty table missing from the restored database",
         {{"ASIENTOS", 200}, {"CUENTAS", 0}},
         {{"ASIENTOS", 200}},
         "CUENTAS: 0 / -"},
        {"the restored database holds no tables at all",
         {{"ASIENTOS", 200}},
         {},
         "ASIENTOS: 200 / -"},
        {"a table only in the restored database",
         {{"ASIENTOS", 200}},
         {{"ASIENTOS", 200}, {"CUENTAS", 0}},
         "CUENTAS: - / 0"},
        {"a table with fewer rows",
         {{"ASIENTOS", 200}},
         {{"ASIENTOS", 199}},
         "ASIENTOS: 200 / 199"},
        {"a table with more rows", {{"ASIENTOS", 200}}, {{"ASIENTOS", 201}}, "ASIENTOS: 200 / 201"},
        {"a table under another name",
         {{"ASIENTOS", 200}},
         {{"asientos", 200}},
         "ASIENTOS: 200 / -"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(CompanyDatabase::FirstDifference(c.original, c.restored), c.difference);
    }
}

}  // namespace
}  // namespace krv
