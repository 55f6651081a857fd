// Attachment, start and output reading of a backup or restore request.
#include "server/TServiceRequest.h"

#include "base/KrvError.h"
#include "platform/FirebirdPlatform.h"
#include "server/FbApi.h"
#include "server/FbHandles.h"
#include "server/FbStatus.h"
#include "server/FirebirdText.h"
#include "server/ServiceBuffers.h"

namespace krv {

struct TServiceRequest::Attachment {
    explicit Attachment(const FbApi& api) : handle(api) {}
    ServiceHandle handle;
};

TServiceRequest::TServiceRequest(std::shared_ptr<const FbClient> client)
    : client_(std::move(client)) {}

TServiceRequest::~TServiceRequest() = default;

bool TServiceRequest::Active() const {
    return attachment_ != nullptr;
}

// Local ignores ServerName. TCP with an empty ServerName throws; otherwise, for the server "db1",
// AttachName gives "db1:service_mgr".
std::string TServiceRequest::ServerPrefix() const {
    if (Protocol == ServiceProtocol::Local) {
        return LocalServerPrefix();
    }
    if (ServerName.empty()) {
        throw KrvError(FirebirdText::kServerNameMissing);
    }
    return ServerName + ":";
}

std::string TServiceRequest::AttachName() const {
    return ServerPrefix() + "service_mgr";
}

std::string TServiceRequest::AttachBuffer() const {
    return ServiceAttachBuffer(Params);
}

std::string TServiceRequest::LoginValue(const std::string& name) const {
    return ServiceLoginValue(Params, name);
}

void TServiceRequest::SetActive(bool active) {
    const FbApi& api = client_->api();
    if (active) {
        if (attachment_) {
            return;
        }
        // The name and buffer are built before the Attachment, so a missing server name throws
        // before anything is allocated.
        const std::string name = AttachName();
        const std::string buffer = AttachBuffer();
        auto attachment = std::make_unique<Attachment>(api);
        StatusVector status;
        api.isc_service_attach(status.get(), static_cast<unsigned short>(name.size()), name.c_str(),
                               attachment->handle.out(), static_cast<unsigned short>(buffer.size()),
                               buffer.data());
        if (status.failed()) {
            RaiseServerError(api, status);  // the owner releases whatever was attached
        }
        // A fresh attachment has not started, so ServiceStart must run again before
        // ReadOutputLine.
        attachment_ = std::move(attachment);
        started_ = false;
        return;
    }
    if (!attachment_) {
        return;
    }
    // Moving the attachment out first leaves the component detached even when the release fails
    // and throws; the local pointer then drops the Attachment.
    const std::unique_ptr<Attachment> attachment = std::move(attachment_);
    started_ = false;
    StatusVector status;
    if (!attachment->handle.release(status)) {
        RaiseServerError(api, status);
    }
}

// There are two overloads so that "throw error" rethrows a ServerError as a ServerError; a single
// KrvError overload would throw only the KrvError part.
void TServiceRequest::failDetached(const KrvError& error) {
    attachment_.reset();
    started_ = false;
    throw error;
}

void TServiceRequest::failDetached(const ServerError& error) {
    attachment_.reset();
    started_ = false;
    throw error;
}

void TServiceRequest::ServiceStart() {
    if (!attachment_) {
        throw KrvError(FirebirdText::kServiceNotAttached);
    }
    // The checks and the size limit come before started_ is set, so a refused start leaves the
    // attachment in place and the component unstarted. The length travels as an unsigned short, so
    // 65,535 bytes is the largest request.
    CheckStartSettings();
    const std::string request = StartRequest();
    if (request.size() > 0xFFFF) {
        throw KrvError(FirebirdText::kStartRequestTooLong);
    }
    started_ = true;
    outputFinished_ = false;
    const FbApi& api = client_->api();
    StatusVector status;
    api.isc_service_start(status.get(), attachment_->handle.out(), nullptr,
                          static_cast<unsigned short>(request.size()), request.data());
    if (status.failed()) {
        // A start that the server refuses drops the attachment, so the caller must call
        // SetActive(true) again before another try.
        failDetached(ServerErrorOf(api, status));
    }
}

std::string TServiceRequest::ReadOutputLine() {
    // This is checked first, so after the end of the output the server is not asked, even when the
    // component is already detached.
    if (outputFinished_) {
        return std::string();
    }
    if (!started_ || !attachment_) {
        throw KrvError(FirebirdText::kQueryParametersMissing);
    }
    if (!answer_) {
        answer_ = std::make_unique<char[]>(kAnswerBufferSize);
    }
    const FbApi& api = client_->api();
    StatusVector status;
    api.isc_service_query(status.get(), attachment_->handle.out(), nullptr, 0, nullptr, 1,
                          &kOutputLineItem, static_cast<unsigned short>(kAnswerBufferSize),
                          answer_.get());
    if (status.failed()) {
        failDetached(ServerErrorOf(api, status));
    }
    const OutputAnswer answer =
        ReadOutputAnswer(std::string_view(answer_.get(), kAnswerBufferSize));
    // When the output ends, CheckCompleted judges the work. outputFinished_ stays set, so a
    // failing check detaches and throws once, and later calls return empty text. ServerError is
    // caught first to keep its type; any other KrvError is rebuilt as a plain KrvError from its
    // message.
    if (answer.finished) {
        outputFinished_ = true;
        try {
            CheckCompleted();
        } catch (const ServerError& e) {
            failDetached(e);
        } catch (const KrvError& e) {
            failDetached(KrvError(e.what()));
        }
    }
    return answer.line;
}

}  // namespace krv
