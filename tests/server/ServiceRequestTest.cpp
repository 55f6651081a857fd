// The backup and restore components' own checks, and what they send and do not send.
// A scripted stand-in takes the place of the server's service functions where the real
// server cannot show it (that nothing was sent) or cannot be made to misbehave (a
// malformed answer, a connection lost in the middle of a request). Everything else is
// tested against the real server (tests/server/firebird).
#include <gtest/gtest.h>

#include <deque>

#include "base/KrvError.h"
#include "server/FbApi.h"
#include "server/FirebirdText.h"
#include "server/TBackupRequest.h"
#include "server/TRestoreRequest.h"

namespace krv {
namespace {

// What the stand-in was asked, and what it answers.
struct ScriptedServer {
    int attaches = 0;
    int starts = 0;
    int queries = 0;
    int detaches = 0;
    std::deque<std::string> answers;  // one per query; an empty one fails the query
};
ScriptedServer scripted;

void succeed(ISC_STATUS* status) {
    status[0] = isc_arg_gds;
    status[1] = 0;
    status[2] = isc_arg_end;
}

ISC_STATUS scriptedAttach(ISC_STATUS* status, unsigned short, const ISC_SCHAR*,
                          isc_svc_handle* handle, unsigned short, const ISC_SCHAR*) {
    ++scripted.attaches;
    *handle = 42;
    succeed(status);
    return 0;
}

ISC_STATUS scriptedStart(ISC_STATUS* status, isc_svc_handle*, isc_resv_handle*, unsigned short,
                         const ISC_SCHAR*) {
    ++scripted.starts;
    succeed(status);
    return 0;
}

ISC_STATUS scriptedQuery(ISC_STATUS* status, isc_svc_handle*, isc_resv_handle*, unsigned short,
                         const ISC_SCHAR*, unsigned short, const ISC_SCHAR*, unsigned short size,
                         ISC_SCHAR* buffer) {
    ++scripted.queries;
    std::string answer = scripted.answers.front();
    scripted.answers.pop_front();
    if (answer.empty()) {
        status[0] = isc_arg_gds;
        status[1] = isc_net_read_err;
        status[2] = isc_arg_end;
        return status[1];
    }
    answer.resize(size, '\xEE');
    std::copy(answer.begin(), answer.end(), buffer);
    succeed(status);
    return 0;
}

ISC_STATUS scriptedDetach(ISC_STATUS* status, isc_svc_handle* handle) {
    ++scripted.detaches;
    *handle = 0;
    succeed(status);
    return 0;
}

std::string line(const std::string& text) {
    return std::string{62, static_cast<char>(text.size()), 0} + text + std::string(1, 1);
}
const std::string kEnd = line("");

class ServiceRequestTest : public ::testing::Test {
protected:
    ServiceRequestTest() {
        scripted = ScriptedServer();
        FbApi table = real->api();  // the real library's message texts
        table.isc_service_attach = scriptedAttach;
        table.isc_service_start = scriptedStart;
        table.isc_service_query = scriptedQuery;
        table.isc_service_detach = scriptedDetach;
        client = FbClient::FromTable(table);
        backup = std::make_unique<TBackupRequest>(client);
        backup->ServerName = "localhost";
        backup->Params = {"user_name=SYSDBA", "password=quillfern"};
        backup->DatabaseName = "/datos/E07.GDB";
        backup->BackupFile = {"/copias/E07.GBK"};
    }

    std::shared_ptr<const FbClient> real = FbClient::Load();
    std::shared_ptr<const FbClient> client;
    std::unique_ptr<TBackupRequest> backup;
};

std::string messageOf(const std::function<void()>& call) {
    try {
        call();
    } catch (const KrvError& e) {
        return e.what();
    }
    return "(no error)";
}

TEST_F(ServiceRequestTest, AttachNames) {
    EXPECT_EQ(backup->AttachName(), "localhost:service_mgr");
    backup->ServerName = "srvdatos";
    EXPECT_EQ(backup->AttachName(), "srvdatos:service_mgr");
    backup->ServerName = "";
    EXPECT_EQ(messageOf([&] { backup->SetActive(true); }), FirebirdText::kServerNameMissing);
    EXPECT_EQ(scripted.attaches, 0);

    // The local protocol does not use the server's name: it reaches the server of this
    // machine, and on POSIX that is over the loopback network.
    TRestoreRequest restore(client);
    restore.Protocol = ServiceProtocol::Local;
    restore.ServerName = "srvdatos";
    EXPECT_EQ(restore.AttachName(), "localhost:service_mgr");
}

TEST_F(ServiceRequestTest, StartAndQueryNeedAnAttachmentAndAStartedRequest) {
    EXPECT_EQ(messageOf([&] { backup->ServiceStart(); }), FirebirdText::kServiceNotAttached);
    backup->SetActive(true);
    EXPECT_EQ(messageOf([&] { backup->ReadOutputLine(); }), FirebirdText::kQueryParametersMissing);
    EXPECT_EQ(scripted.starts + scripted.queries, 0);
}

TEST_F(ServiceRequestTest, ABackupWithoutDatabaseIsRefusedBeforeAnythingIsSent) {
    backup->DatabaseName = "";
    backup->SetActive(true);
    EXPECT_EQ(messageOf([&] { backup->ServiceStart(); }), FirebirdText::kStartParametersMissing);
    EXPECT_EQ(scripted.starts, 0);
}

TEST_F(ServiceRequestTest, OutputIsReadLineByLineAndNotAfterItsEnd) {
    scripted.answers = {line("gbak:uno"), line("gbak:dos"), kEnd};
    backup->SetActive(true);
    backup->ServiceStart();
    EXPECT_EQ(backup->ReadOutputLine(), "gbak:uno");
    EXPECT_EQ(backup->ReadOutputLine(), "gbak:dos");
    EXPECT_FALSE(backup->OutputFinished());
    EXPECT_EQ(backup->ReadOutputLine(), "");
    EXPECT_TRUE(backup->OutputFinished());
    EXPECT_EQ(backup->ReadOutputLine(), "");
    EXPECT_EQ(scripted.queries, 3);
    backup->SetActive(false);
    EXPECT_EQ(scripted.detaches, 1);

    // A new start clears the end.
    scripted.answers = {kEnd};
    backup->SetActive(true);
    backup->ServiceStart();
    EXPECT_FALSE(backup->OutputFinished());
}

TEST_F(ServiceRequestTest, AMalformedAnswerIsAnError) {
    scripted.answers = {std::string{2, 1}};  // isc_info_truncated
    backup->SetActive(true);
    backup->ServiceStart();
    EXPECT_EQ(messageOf([&] { backup->ReadOutputLine(); }), FirebirdText::kUnexpectedOutput);
    EXPECT_FALSE(backup->OutputFinished());
}

TEST_F(ServiceRequestTest, AFailedQueryDetachesBeforeTheErrorReachesTheCaller) {
    scripted.answers = {line("gbak:uno"), ""};
    backup->SetActive(true);
    backup->ServiceStart();
    backup->ReadOutputLine();
    EXPECT_EQ(messageOf([&] { backup->ReadOutputLine(); }),
              "Error reading data from the connection");
    EXPECT_FALSE(backup->Active());
    EXPECT_EQ(scripted.detaches, 1);
    backup->SetActive(false);  // the caller's own detachment does nothing more
    EXPECT_EQ(scripted.detaches, 1);
}

TEST_F(ServiceRequestTest, AttachingTwiceAttachesOnce) {
    backup->SetActive(true);
    backup->SetActive(true);
    EXPECT_EQ(scripted.attaches, 1);
    backup.reset();  // the owner detaches what is left attached
    EXPECT_EQ(scripted.detaches, 1);
}

}  // namespace
}  // namespace krv
