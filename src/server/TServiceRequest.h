// What the backup and the restore request components share: the attachment to the
// database server's service manager with its login, the start of the request, and the
// reading of the server's output, one line per query, until its end. The callers run:
// fill the settings, SetActive(true), ServiceStart, ReadOutputLine until OutputFinished,
// SetActive(false) (also after a failure). Every failure is a KrvError whose message is
// the server's own text or one of the component's checks (FirebirdText).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "server/FbClient.h"
#include "server/ServerError.h"

namespace krv {

enum class ServiceProtocol {
    TCP,    // the server named by ServerName
    Local,  // the server of this machine
};

class TServiceRequest {
public:
    virtual ~TServiceRequest();
    TServiceRequest(const TServiceRequest&) = delete;
    TServiceRequest& operator=(const TServiceRequest&) = delete;

    // Settings.
    std::string ServerName;
    ServiceProtocol Protocol = ServiceProtocol::TCP;
    std::vector<std::string> Params;  // login lines "user_name=..." and "password=..."
    bool LoginPrompt = false;         // the operator is never asked; kept false
    bool Verbose = false;             // ask the server for its step-by-step output

    // Attaches to (true) or detaches from (false) the service manager. Attaching when
    // attached, or detaching when detached, does nothing. A detachment leaves the
    // component detached even when the server reports a failure, which is then raised.
    void SetActive(bool active);
    bool Active() const;

    // Sends the start request of the component's kind.
    void ServiceStart();
    // Asks the server for its next output line. At the end of the output it sets
    // OutputFinished and returns an empty text; once set, it returns an empty text
    // without asking the server.
    std::string ReadOutputLine();
    bool OutputFinished() const { return outputFinished_; }

    // What the settings give: the name attached to, the attach buffer, and the start
    // request (the bytes sent to the server).
    std::string AttachName() const;
    std::string AttachBuffer() const;
    virtual std::string StartRequest() const = 0;

protected:
    explicit TServiceRequest(std::shared_ptr<const FbClient> client);

    // Checks of the settings before a start; raise KrvError to refuse it.
    virtual void CheckStartSettings() const {}
    // Runs when the server has ended its output without an error; raises KrvError when
    // the request has nonetheless not done its work.
    virtual void CheckCompleted() const {}

    const std::shared_ptr<const FbClient>& client() const { return client_; }
    // The host part of a connection to the server that this component reaches
    // ("host:" for TCP, the local server's prefix otherwise).
    std::string ServerPrefix() const;
    // The value of a login line ("user_name", "password"); empty when there is none.
    std::string LoginValue(const std::string& name) const;

private:
    struct Attachment;
    // Releases the attachment, dropping any failure of doing so, and raises the error.
    // The error is taken before: the status vector's texts belong to the client library
    // and may not outlive its next call.
    [[noreturn]] void failDetached(const KrvError& error);
    [[noreturn]] void failDetached(const ServerError& error);

    std::shared_ptr<const FbClient> client_;
    std::unique_ptr<Attachment> attachment_;
    bool started_ = false;
    bool outputFinished_ = false;
    std::unique_ptr<char[]> answer_;  // allocated at the first query and kept
};

}  // namespace krv
