// The bytes that the backup and restore requests send, and the reading of the server's
// answers, checked without a server.
#include "server/ServiceBuffers.h"

#include <gtest/gtest.h>

#include <functional>

#include "base/KrvError.h"
#include "server/FirebirdText.h"

namespace krv {
namespace {

// Each value becomes one byte, in order, so a test can spell out item codes, lengths and zero
// bytes that a string literal would cut short.
std::string bytes(std::initializer_list<int> values) {
    std::string result;
    for (int v : values) {
        result += static_cast<char>(v);
    }
    return result;
}

// A text item: code, 2-byte little-endian length, the text.
std::string textItem(int code, const std::string& text) {
    // The length is written low byte first: a 300-byte text gives 0x2C then 0x01, and a
    // 0xFFFF-byte text gives 0xFF, 0xFF.
    return bytes({code, static_cast<int>(text.size() & 0xFF), static_cast<int>(text.size() >> 8)}) +
           text;
}

// Returns the text of a thrown KrvError, or "(no error)" when the call returns, so a missing
// refusal fails the comparison instead of ending the test; other exception types are not caught
// here.
std::string messageOf(const std::function<void()>& call) {
    try {
        call();
    } catch (const KrvError& e) {
        return e.what();
    }
    return "(no error)";
}

// Each expected buffer starts with the two bytes 2, 2, then holds one item per line in the order
// given: a code byte, a one-byte length and the value. So 255 characters is the longest value
// these cases send, and an empty list gives only the two leading bytes.
TEST(ServiceAttachBuffer, LoginLinesInTheirOrder) {
    const std::pair<std::vector<std::string>, std::string> cases[] = {
        {{"user_name=SYSDBA", "password=quillfern"},
         bytes({2, 2, 28, 6}) + "SYSDBA" + bytes({29, 9}) + "quillfern"},
        // Names ignore letter case and a leading isc_spb_; values keep everything after
        // the first "=".
        {{"ISC_SPB_PASSWORD=a=b", "User_Name=sysdba"},
         bytes({2, 2, 29, 3}) + "a=b" + bytes({28, 6}) + "sysdba"},
        {{"password="}, bytes({2, 2, 29, 0})},
        {{}, bytes({2, 2})},
        {{"password=" + std::string(255, 'x')}, bytes({2, 2, 29, 255}) + std::string(255, 'x')},
    };
    for (const auto& [params, expected] : cases) {
        EXPECT_EQ(ServiceAttachBuffer(params), expected) << ::testing::PrintToString(params);
    }
}

TEST(ServiceAttachBuffer, RefusesWhatCannotBeSent) {
    // 256 characters, one more than a one-byte length can hold.
    const std::string secret(256, 's');
    const std::pair<std::vector<std::string>, std::string> cases[] = {
        {{"password=" + secret}, "Service parameter too long: password"},
        {{"role_name=ADMIN"}, "Unknown service parameter: role_name"},
        {{"password" + secret}, "Service parameter without \"=\""},
    };
    for (const auto& [params, message] : cases) {
        // In the third case the line has no "=", so the whole line, secret included, is what the
        // message must not quote.
        const std::string got = messageOf([&] { ServiceAttachBuffer(params); });
        EXPECT_EQ(got, message);
        EXPECT_EQ(got.find(secret), std::string::npos);  // never the password itself
    }
}

// Two lines name the password, one with the isc_spb_ prefix, and the later one gives the value, so
// "dos" is expected; an empty list gives an empty text.
TEST(ServiceLoginValue, LastLineOfThatName) {
    const std::vector<std::string> params = {"user_name=SYSDBA", "password=uno",
                                             "isc_spb_password=dos"};
    EXPECT_EQ(ServiceLoginValue(params, "user_name"), "SYSDBA");
    EXPECT_EQ(ServiceLoginValue(params, "password"), "dos");
    EXPECT_EQ(ServiceLoginValue({}, "password"), "");
}

TEST(BackupStartRequest, TheSystemsBackup) {
    // Options are left unset, yet the expected options item still carries four zero bytes, so
    // their default is 0 and the item is always written.
    BackupStartSettings settings;
    settings.database = "/datos/E07.GDB";
    settings.backupFiles = {"/copias/E07-20240503-1430.GBK"};
    settings.verbose = true;
    // After the action byte 1: the database, options 0, verbose, the backup file; no
    // blocking factor.
    EXPECT_EQ(BackupStartRequest(settings), bytes({1}) + textItem(106, "/datos/E07.GDB") +
                                                bytes({108, 0, 0, 0, 0, 107}) +
                                                textItem(5, "/copias/E07-20240503-1430.GBK"));
}

TEST(BackupStartRequest, OptionalItems) {
    BackupStartSettings settings;
    settings.database = "d";
    settings.backupFiles = {"", "f"};  // an empty text is left out
    // Written as four bytes, low first: 0x8001 becomes 0x01, 0x80, 0, 0.
    settings.options = 0x8001;
    // Written after code 6 as 0x02, 0x01, 0, 0; verbose stays unset, so no 107 byte appears before
    // this item.
    settings.blockingFactor = 0x0102;
    EXPECT_EQ(BackupStartRequest(settings), bytes({1}) + textItem(106, "d") +
                                                bytes({108, 0x01, 0x80, 0, 0}) +
                                                bytes({6, 0x02, 0x01, 0, 0}) + textItem(5, "f"));
}

// Unlike the backup, the restore puts options, verbose and page size before the file names, and
// the backup file before the new database.
TEST(RestoreStartRequest, TheSystemsRestore) {
    RestoreStartSettings settings;
    settings.backupFiles = {"/copias/E07.GBK"};
    settings.databases = {"/datos/Restore-E07.GDB"};
    // 0x3000 gives the bytes 0x00, 0x30, 0, 0.
    settings.options = 0x1000 | 0x2000;  // replace, create
    settings.verbose = true;
    settings.pageSize = 8192;
    // After the action byte 2: options 00 30 00 00, verbose, page size 00 20 00 00, the
    // backup file, the new database; no page buffers.
    EXPECT_EQ(RestoreStartRequest(settings),
              bytes({2, 108, 0x00, 0x30, 0, 0, 107, 10, 0x00, 0x20, 0, 0}) +
                  textItem(5, "/copias/E07.GBK") + textItem(106, "/datos/Restore-E07.GDB"));
}

TEST(ValidateStartRequest, TheRepairActionWithValidationAndFullWhenAsked) {
    // isc_action_svc_repair (3), the database, then the options: validate (0x01), and
    // full (0x80) as gfix -v -full asks.
    EXPECT_EQ(ValidateStartRequest("/v/scratch.fdb", true),
              bytes({3}) + textItem(106, "/v/scratch.fdb") + bytes({108, 0x81, 0, 0, 0}));
    // Without full only the validate bit is set; with it, 0x01 | 0x80 gives the 0x81 above.
    EXPECT_EQ(ValidateStartRequest("/v/scratch.fdb", false),
              bytes({3}) + textItem(106, "/v/scratch.fdb") + bytes({108, 0x01, 0, 0, 0}));
}

// Unset page size and verbose leave their items out, while options still go as four zero bytes;
// the 75 page buffers follow code 9 as 75, 0, 0, 0.
TEST(RestoreStartRequest, OptionalItems) {
    RestoreStartSettings settings;
    settings.backupFiles = {"b"};
    settings.databases = {"d"};
    settings.pageBuffers = 75;
    EXPECT_EQ(RestoreStartRequest(settings),
              bytes({2, 108, 0, 0, 0, 0, 9, 75, 0, 0, 0}) + textItem(5, "b") + textItem(106, "d"));
}

TEST(StartRequest, PathLengthsAreTwoBytesLittleEndian) {
    BackupStartSettings settings;
    // The slash and 299 characters make 300, written as 0x2C, 0x01.
    settings.database = "/" + std::string(299, 'd');  // 300 = 0x012C
    // 0xFFFF is the largest length two bytes can hold.
    settings.backupFiles = {std::string(0xFFFF, 'f')};
    const std::string request = BackupStartRequest(settings);
    EXPECT_EQ(request.substr(0, 4), bytes({1, 106, 0x2C, 0x01}));
    // 4 skips the action byte, the item code and the two length bytes; 300 skips the path; 5 skips
    // the options item and its four bytes. The backup file item comes next because verbose and the
    // blocking factor are unset.
    EXPECT_EQ(request.substr(4 + 300 + 5, 3), bytes({5, 0xFF, 0xFF}));

    // One past the two-byte limit, so the request is refused; find lets the message carry more
    // than the constant's text.
    settings.backupFiles = {std::string(0x10000, 'f')};
    EXPECT_NE(
        messageOf([&] { BackupStartRequest(settings); }).find(FirebirdText::kServicePathTooLong),
        std::string::npos);
}

TEST(ReadOutputAnswer, WellFormedAnswers) {
    // Item 62, a length of 5 low byte first, the five bytes, then the byte 1 that must follow the
    // line, as the "no end after the line" case below shows.
    std::string answer = bytes({62, 5, 0}) + "gbak:" + bytes({1});
    // The padding past the answer is not read.
    answer.resize(kAnswerBufferSize, '\xEE');
    OutputAnswer read = ReadOutputAnswer(answer);
    EXPECT_FALSE(read.finished);
    EXPECT_EQ(read.line, "gbak:");

    // A line of length 0 is what marks the output finished.
    std::string end = bytes({62, 0, 0, 1});
    end.resize(kAnswerBufferSize, '\xEE');
    read = ReadOutputAnswer(end);
    EXPECT_TRUE(read.finished);
    EXPECT_EQ(read.line, "");

    // The answer need not fill kAnswerBufferSize, and the length 300 is read from both bytes.
    std::string longLine = bytes({62, 0x2C, 0x01}) + std::string(300, 'x') + bytes({1});
    EXPECT_EQ(ReadOutputAnswer(longLine).line, std::string(300, 'x'));
}

TEST(ReadOutputAnswer, MalformedAnswersAreRefused) {
    const std::pair<const char*, std::string> cases[] = {
        {"truncated answer (isc_info_truncated)", bytes({2, 1})},
        {"data not ready", bytes({4, 1})},
        {"another item", bytes({63, 0, 0, 1})},
        {"no end after the line", bytes({62, 3, 0}) + "abc" + bytes({62})},
        {"length past the buffer", bytes({62, 0xFF, 0x7F, 1})},
        {"empty buffer", ""},
    };
    // Every malformed answer gives the same kUnexpectedOutput text, and the label names the
    // failing case; in "length past the buffer", 0x7FFF announces 32767 bytes where only one
    // follows.
    for (const auto& [what, answer] : cases) {
        EXPECT_EQ(messageOf([&] { ReadOutputAnswer(answer); }), FirebirdText::kUnexpectedOutput)
            << what;
    }
}

}  // namespace
}  // namespace krv
