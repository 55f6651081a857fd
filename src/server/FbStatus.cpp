// The server's error message, built from a status vector.
#include "server/FbStatus.h"

#include "base/ControlEscape.h"
#include "base/KrvError.h"

namespace krv {

std::string JoinMessageLines(const std::vector<std::string>& lines) {
    std::string message;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        // A line's own end is the join; a control character inside it (a file name of
        // the message may hold one) is shown escaped, so it never starts a log line.
        std::string_view line = lines[i];
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) {
            line.remove_suffix(1);
        }
        if (i > 0) {
            message += "\r\n";
        }
        message += EscapeControls(line);
    }
    if (!message.empty() && message.back() == '.') {
        message.pop_back();
    }
    return message;
}

std::string ServerErrorMessage(const FbApi& api, const StatusVector& status) {
    std::vector<std::string> lines;
    const ISC_STATUS* cursor = status.get();
    char line[1024];
    while (api.fb_interpret(line, sizeof line, &cursor) > 0) {
        lines.emplace_back(line);
    }
    return JoinMessageLines(lines);
}

void RaiseServerError(const FbApi& api, const StatusVector& status) {
    if (status.get()[1] == isc_network_error) {
        throw ServerUnreachable(ServerErrorMessage(api, status));
    }
    throw KrvError(ServerErrorMessage(api, status));
}

}  // namespace krv
