// The server's error message, built from a status vector.
#include "server/FbStatus.h"

#include "base/ControlEscape.h"
#include "base/KrvError.h"

namespace krv {

namespace {

// The codes that put the fault on the server or its surroundings.
bool serverSideCode(ISC_STATUS code) {
    switch (code) {
        case isc_network_error:
        case isc_net_connect_err:
        case isc_net_connect_listen_err:
        case isc_net_read_err:
        case isc_net_write_err:
        case isc_conn_lost:
        case isc_lost_db_connection:
        case isc_shutdown:
        case isc_shutinprog:
        case isc_att_shutdown:
        case isc_unavailable:
        case isc_virmemexh:
        case isc_sys_request:
        case isc_login:
        case isc_conf_access_denied:
        case isc_svc_start_failed:
            return true;
        default:
            return false;
    }
}

}  // namespace

bool ServerError::IoErrorOnFileNamed(const std::string& fileName) const {
    for (const std::string& argument : ioArguments_) {
        const std::size_t slash = argument.find_last_of("/\\");
        if ((slash == std::string::npos ? argument : argument.substr(slash + 1)) == fileName) {
            return true;
        }
    }
    return false;
}

std::string JoinMessageLines(const std::vector<std::string>& lines) {
    std::string message;
    for (const std::string& full : lines) {
        // A line's own end and full stop give way to "; ": the message is one line
        // wherever it goes (a log line, a status line of the check, a mail's subject). A
        // control character inside a line (a file name of the message may hold one) is
        // shown escaped.
        std::string_view line = full;
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) {
            line.remove_suffix(1);
        }
        if (!line.empty() && line.back() == '.') {
            line.remove_suffix(1);
        }
        if (line.empty()) {
            continue;
        }
        if (!message.empty()) {
            message += "; ";
        }
        message += EscapeControls(line);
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

ServerError ServerErrorOf(const FbApi& api, const StatusVector& status) {
    // The vector is read before fb_interpret walks it: its texts belong to the client
    // library. Each entry is a kind and its value; a counted string takes two values.
    bool serverSide = false;
    bool inIoError = false;
    std::vector<std::string> ioArguments;
    const ISC_STATUS* v = status.get();
    for (std::size_t i = 0; i < ISC_STATUS_LENGTH - 1 && v[i] != isc_arg_end;) {
        const ISC_STATUS kind = v[i];
        if (kind == isc_arg_gds || kind == isc_arg_warning) {
            serverSide = serverSide || (kind == isc_arg_gds && serverSideCode(v[i + 1]));
            inIoError = kind == isc_arg_gds && v[i + 1] == isc_io_error;
        } else if (inIoError && (kind == isc_arg_string || kind == isc_arg_interpreted)) {
            const char* text = reinterpret_cast<const char*>(v[i + 1]);
            ioArguments.emplace_back(text != nullptr ? text : "");
        } else if (kind == isc_arg_cstring) {
            if (inIoError && i + 2 < ISC_STATUS_LENGTH) {
                const char* text = reinterpret_cast<const char*>(v[i + 2]);
                ioArguments.emplace_back(text != nullptr ? text : "",
                                         text != nullptr ? static_cast<std::size_t>(v[i + 1]) : 0);
            }
            i += 3;
            continue;
        }
        i += 2;
    }
    return ServerError(ServerErrorMessage(api, status), serverSide, std::move(ioArguments));
}

void RaiseServerError(const FbApi& api, const StatusVector& status) {
    if (status.get()[1] == isc_network_error) {
        throw ServerUnreachable(ServerErrorMessage(api, status));
    }
    throw ServerErrorOf(api, status);
}

}  // namespace krv
