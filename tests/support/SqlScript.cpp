// Splitting an isql script into statements.
#include "support/SqlScript.h"

#include <sstream>

namespace krv::test {

namespace {
// Strips blanks, tabs, CR and LF from both ends, and gives an empty text when nothing else is
// there.
std::string trimmed(const std::string& text) {
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) {
        return "";
    }
    return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}
}  // namespace

std::vector<std::string> SqlStatements(const std::string& script) {
    std::istringstream lines(script);
    std::string code;
    for (std::string line; std::getline(lines, line);) {
        // Whole comment lines are dropped before splitting, so a semicolon in them ends nothing. A
        // "--" after code on the same line is kept.
        if (trimmed(line).rfind("--", 0) != 0) {
            code += line + "\n";
        }
    }
    std::vector<std::string> statements;
    std::size_t start = 0;
    for (std::size_t end; (end = code.find(';', start)) != std::string::npos; start = end + 1) {
        const std::string statement = trimmed(code.substr(start, end - start));
        // Text after the last semicolon is dropped, and COMMIT matches only in capitals.
        if (!statement.empty() && statement != "COMMIT") {
            statements.push_back(statement);
        }
    }
    return statements;
}

}  // namespace krv::test
