// The comparison, before a swap, of the records the backup wrote of each table with those
// the restore restored, both as the server's verbose output tells them: the views that the
// output names among the tables are taken out, and any table missing on either side, or
// counted differently, is a reason not to swap the restored database in.
#include "maintenance/rebuild/RestoredFileCheck.h"

#include <gtest/gtest.h>

#include "maintenance/verify/VerifyCounts.h"

namespace krv {
namespace {

TEST(RestoredFileCheck, TheCountsOfTheOutputsAgreeOrTheFirstDifferenceIsNamed) {
    struct Case {
        const char* what;
        TableCounts written;
        TableCounts restored;
        std::vector<std::string> views;
        std::string difference;
    };
    const Case cases[] = {
        {"the same tables and records",
         {{"ASIENTOS", 200}, {"CUENTAS", 3}},
         {{"ASIENTOS", 200}, {"CUENTAS", 3}},
         {},
         ""},
        {"an empty table named without a count on both sides",
         {{"ASIENTOS", 200}, {"VACIA", 0}},
         {{"ASIENTOS", 200}, {"VACIA", 0}},
         {},
         ""},
        {"views taken out of both sides",
         {{"ASIENTOS", 200}, {"V_SALDOS", 0}},
         {{"ASIENTOS", 200}, {"V_SALDOS", 0}},
         {"V_SALDOS"},
         ""},
        {"a view named by one output only",
         {{"ASIENTOS", 200}, {"V_SALDOS", 0}},
         {{"ASIENTOS", 200}},
         {"V_SALDOS"},
         ""},
        {"a view that is not in the restored database is a table left out",
         {{"ASIENTOS", 200}, {"V_SALDOS", 0}},
         {{"ASIENTOS", 200}},
         {},
         "V_SALDOS: 0 / -"},
        {"a table that the restore did not name",
         {{"ASIENTOS", 200}, {"CUENTAS", 12}},
         {{"ASIENTOS", 200}},
         {},
         "CUENTAS: 12 / -"},
        {"an empty table that the restore did not name",
         {{"ASIENTOS", 200}, {"CUENTAS", 0}},
         {{"ASIENTOS", 200}},
         {"V_SALDOS"},
         "CUENTAS: 0 / -"},
        {"a table restored with fewer records",
         {{"ASIENTOS", 200}, {"CUENTAS", 12}},
         {{"ASIENTOS", 199}, {"CUENTAS", 12}},
         {},
         "ASIENTOS: 200 / 199"},
        {"a table only in the restore",
         {{"ASIENTOS", 200}},
         {{"ASIENTOS", 200}, {"CUENTAS", 0}},
         {},
         "CUENTAS: - / 0"},
        {"no output at all from the restore", {{"ASIENTOS", 200}}, {}, {}, "ASIENTOS: 200 / -"},
        {"a view's name does not hide a table under another case",
         {{"ASIENTOS", 200}},
         {{"ASIENTOS", 100}},
         {"asientos"},
         "ASIENTOS: 200 / 100"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(RestoredCountsDiffer(c.written, c.restored, c.views), c.difference);
    }
}

}  // namespace
}  // namespace krv
