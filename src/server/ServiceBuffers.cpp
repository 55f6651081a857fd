// Building and reading the Services API buffers of the backup and restore requests.
#include "server/ServiceBuffers.h"

#include <ibase.h>

#include <algorithm>
#include <cctype>

#include "base/KrvError.h"
#include "server/FirebirdText.h"

namespace krv {

// The header writes the output item as 62 and the modes as plain numbers; these checks make sure
// they equal the client library's constants, since the modes are written raw as one byte.
static_assert(kOutputLineItem == isc_info_svc_line);
static_assert(static_cast<int>(DatabaseMode::Normal) == isc_spb_prp_sm_normal &&
              static_cast<int>(DatabaseMode::Multi) == isc_spb_prp_sm_multi &&
              static_cast<int>(DatabaseMode::Single) == isc_spb_prp_sm_single &&
              static_cast<int>(DatabaseMode::Full) == isc_spb_prp_sm_full);

namespace {

// Each byte is handled as unsigned char before tolower, so bytes above 127 are not passed as
// negative values.
std::string lowerCase(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// The item name of a login line: before the first "=", lower case, without "isc_spb_".
std::string loginName(const std::string& line, std::size_t equals) {
    std::string name = lowerCase(line.substr(0, equals));
    if (name.rfind("isc_spb_", 0) == 0) {
        name.erase(0, 8);
    }
    return name;
}

// Only the low 8 bits of value are kept; the callers use it to write one byte at a time.
void putByte(std::string& buffer, unsigned value) {
    buffer += static_cast<char>(value & 0xFF);
}

// An empty text writes nothing at all, not even its code; otherwise the code is followed by a
// 16-bit little-endian length, e.g. 300 bytes gives 0x2C, 0x01, and then the text.
void putText(std::string& buffer, char code, const std::string& text) {
    if (text.empty()) {
        return;
    }
    if (text.size() > 0xFFFF) {
        // Only the first 80 bytes go into the message.
        throw KrvError(FirebirdText::kServicePathTooLong + text.substr(0, 80) + "...");
    }
    buffer += code;
    putByte(buffer, static_cast<unsigned>(text.size()));
    putByte(buffer, static_cast<unsigned>(text.size() >> 8));
    buffer += text;
}

// Code, then four bytes with the lowest first, e.g. 0x01020304 gives 04 03 02 01.
void putNumber(std::string& buffer, char code, std::uint32_t value) {
    buffer += code;
    for (int shift = 0; shift < 32; shift += 8) {
        putByte(buffer, value >> shift);
    }
}

}  // namespace

// The buffer opens with the version item and the current version; each login item then follows as
// a code, a one-byte length, and the value, which is why values are limited to 255 bytes.
std::string ServiceAttachBuffer(const std::vector<std::string>& params) {
    std::string buffer;
    putByte(buffer, isc_spb_version);
    putByte(buffer, isc_spb_current_version);
    for (const std::string& line : params) {
        const std::size_t equals = line.find('=');
        if (equals == std::string::npos) {
            // Not shown: the line may hold a password.
            throw KrvError(FirebirdText::kServiceParameterWithoutValue);
        }
        const std::string name = loginName(line, equals);
        char code = 0;
        if (name == "user_name") {
            code = isc_spb_user_name;
        } else if (name == "password") {
            code = isc_spb_password;
        }
        if (code == 0) {
            throw KrvError(FirebirdText::kUnknownServiceParameter + name);
        }
        // The value is everything after the first "=", so it may contain "=" itself, and an empty
        // value is still written, with a length of 0.
        const std::string value = line.substr(equals + 1);
        if (value.size() > 255) {
            // The name only: the value may be the password.
            throw KrvError(FirebirdText::kServiceParameterTooLong + name);
        }
        buffer += code;
        putByte(buffer, static_cast<unsigned>(value.size()));
        buffer += value;
    }
    return buffer;
}

// A later line of the same name overrides an earlier one; lines without "=" are skipped here
// instead of raising. The name must already be lower case and without the prefix, because only the
// line's side is normalised.
std::string ServiceLoginValue(const std::vector<std::string>& params, const std::string& name) {
    std::string value;
    for (const std::string& line : params) {
        const std::size_t equals = line.find('=');
        if (equals != std::string::npos && loginName(line, equals) == name) {
            value = line.substr(equals + 1);
        }
    }
    return value;
}

std::string BackupStartRequest(const BackupStartSettings& settings) {
    std::string request;
    request += static_cast<char>(isc_action_svc_backup);
    putText(request, isc_spb_dbname, settings.database);
    // The options are written even when they are 0; an empty database name is dropped by putText.
    putNumber(request, isc_spb_options, settings.options);
    if (settings.verbose) {
        request += static_cast<char>(isc_spb_verbose);
    }
    // A blocking factor of zero or below is left out, as are a page size and a buffer count of
    // zero or below in the restore.
    if (settings.blockingFactor > 0) {
        putNumber(request, isc_spb_bkp_factor, static_cast<std::uint32_t>(settings.blockingFactor));
    }
    for (const std::string& file : settings.backupFiles) {
        putText(request, isc_spb_bkp_file, file);
    }
    return request;
}

std::string RestoreStartRequest(const RestoreStartSettings& settings) {
    std::string request;
    request += static_cast<char>(isc_action_svc_restore);
    putNumber(request, isc_spb_options, settings.options);
    if (settings.verbose) {
        request += static_cast<char>(isc_spb_verbose);
    }
    if (settings.pageSize > 0) {
        putNumber(request, isc_spb_res_page_size, static_cast<std::uint32_t>(settings.pageSize));
    }
    if (settings.pageBuffers > 0) {
        putNumber(request, isc_spb_res_buffers, static_cast<std::uint32_t>(settings.pageBuffers));
    }
    // The backup files are written before the target databases, and each list keeps its order.
    for (const std::string& file : settings.backupFiles) {
        putText(request, isc_spb_bkp_file, file);
    }
    for (const std::string& database : settings.databases) {
        putText(request, isc_spb_dbname, database);
    }
    return request;
}

std::string ShutdownStartRequest(const std::string& database, DatabaseMode mode,
                                 std::uint32_t forceSeconds) {
    std::string request;
    request += static_cast<char>(isc_action_svc_properties);
    putText(request, isc_spb_dbname, database);
    request += static_cast<char>(isc_spb_prp_shutdown_mode);
    // The mode goes in as one raw byte after the shutdown-mode code, with no length; the
    // static_assert above ties it to the server's values.
    putByte(request, static_cast<unsigned>(mode));
    putNumber(request, isc_spb_prp_force_shutdown, forceSeconds);
    return request;
}

std::string OnlineStartRequest(const std::string& database, DatabaseMode mode) {
    std::string request;
    request += static_cast<char>(isc_action_svc_properties);
    putText(request, isc_spb_dbname, database);
    request += static_cast<char>(isc_spb_prp_online_mode);
    putByte(request, static_cast<unsigned>(mode));
    return request;
}

std::string HeaderStatisticsStartRequest(const std::string& database) {
    std::string request;
    request += static_cast<char>(isc_action_svc_db_stats);
    putText(request, isc_spb_dbname, database);
    putNumber(request, isc_spb_options, isc_spb_sts_hdr_pages);
    return request;
}

std::string ValidateStartRequest(const std::string& database, bool full) {
    std::string request;
    request += static_cast<char>(isc_action_svc_repair);
    putText(request, isc_spb_dbname, database);
    // Full validation adds the full bit to the validate bit within one options number.
    putNumber(request, isc_spb_options,
              static_cast<std::uint32_t>(isc_spb_rpr_validate_db | (full ? isc_spb_rpr_full : 0)));
    return request;
}

OutputAnswer ReadOutputAnswer(std::string_view answer) {
    const auto byte = [&](std::size_t at) { return static_cast<unsigned char>(answer[at]); };
    // The shortest well-formed answer is 4 bytes: the item, two length bytes, and the end item.
    if (answer.size() < 4 || byte(0) != isc_info_svc_line) {
        throw KrvError(FirebirdText::kUnexpectedOutput);
    }
    // E.g. bytes 62, 5, 0, "hello", end: length is 5, and 3 + 5 = 8 lies inside the 9 bytes, with
    // byte 8 as the end item; any bytes after it are ignored.
    const std::size_t length = byte(1) | (static_cast<std::size_t>(byte(2)) << 8);
    if (3 + length >= answer.size() || byte(3 + length) != isc_info_end) {
        throw KrvError(FirebirdText::kUnexpectedOutput);
    }
    OutputAnswer result;
    // A length of zero (62, 0, 0, end) marks the end of the output, and the line is then empty.
    result.finished = length == 0;
    result.line.assign(answer.substr(3, length));
    return result;
}

}  // namespace krv
