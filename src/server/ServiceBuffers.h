// The bytes of the Services API as the backup and restore requests send and read them:
// the attach buffer with the login, the start request of a backup and of a restore, and
// the answer to an output query. Pure functions, so their bytes can be checked without
// a server. Buffers are byte strings.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace krv {

// The attach buffer from "name=value" login lines, in their order. The name (before the
// first "=", letter case ignored, a leading "isc_spb_" ignored) is user_name or
// password; the value is everything after that "=". Raises KrvError for another name,
// a line without "=", or a value longer than 255 bytes.
std::string ServiceAttachBuffer(const std::vector<std::string>& params);

// The value of the last login line of that name (user_name or password), with the
// attach buffer's reading of names; empty when there is none.
std::string ServiceLoginValue(const std::vector<std::string>& params, const std::string& name);

struct BackupStartSettings {
    std::string database;
    std::vector<std::string> backupFiles;
    std::uint32_t options = 0;  // isc_spb_bkp_ bits
    bool verbose = false;
    int blockingFactor = 0;
};

struct RestoreStartSettings {
    std::vector<std::string> backupFiles;
    std::vector<std::string> databases;
    std::uint32_t options = 0;  // isc_spb_res_ bits
    bool verbose = false;
    int pageSize = 0;
    int pageBuffers = 0;
};

// Start requests. A text item with an empty text is left out; a text longer than 65535
// bytes raises KrvError.
std::string BackupStartRequest(const BackupStartSettings& settings);
std::string RestoreStartRequest(const RestoreStartSettings& settings);

// The shutdown modes of a database (isc_spb_prp_sm_ values).
enum class DatabaseMode : unsigned char { Normal = 0, Multi = 1, Single = 2, Full = 3 };

// A database's shutdown into `mode`, forcing every attachment off after `forceSeconds`.
std::string ShutdownStartRequest(const std::string& database, DatabaseMode mode,
                                 std::uint32_t forceSeconds);
// A database brought back from a shutdown into `mode` (Normal: online).
std::string OnlineStartRequest(const std::string& database, DatabaseMode mode);
// The header page statistics of a database (as gstat -h).
std::string HeaderStatisticsStartRequest(const std::string& database);
// The server's validation of a database (as gfix -v, with full as gfix -v -full): every
// page and record read; what is wrong comes back as the request's error.
std::string ValidateStartRequest(const std::string& database, bool full);

// The one item that an output query asks for (isc_info_svc_line).
inline constexpr char kOutputLineItem = 62;
// Size of the answer buffer of an output query.
inline constexpr std::size_t kAnswerBufferSize = 32000;

struct OutputAnswer {
    bool finished = false;  // the server sent its empty end-of-output line
    std::string line;
};

// Reads the answer to an output query: item 62, a 16-bit little-endian length L, L bytes
// of text, isc_info_end. Raises KrvError "Unexpected Output buffer value" otherwise.
OutputAnswer ReadOutputAnswer(std::string_view answer);

}  // namespace krv
