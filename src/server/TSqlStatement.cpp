// The admin connection's plain statement.
#include "server/TSqlStatement.h"

namespace krv {

void TSqlStatement::ExecQuery() {
    std::string text;
    for (std::size_t i = 0; i < SQL.size(); ++i) {
        if (i > 0) {
            text += '\n';
        }
        text += SQL[i];
    }
    database_.Execute(text, false);
}

}  // namespace krv
