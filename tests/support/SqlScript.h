// The statements of an isql script such as scripts/sql/empresas.sql, for tests that run
// them through a connection.
#pragma once

#include <string>
#include <vector>

namespace krv::test {

// The script's statements in order, without their semicolons: lines that begin with
// "--" are left out, and so is COMMIT (a connection commits each statement). The script
// holds no semicolon inside a literal and no SET TERM.
std::vector<std::string> SqlStatements(const std::string& script);

}  // namespace krv::test
