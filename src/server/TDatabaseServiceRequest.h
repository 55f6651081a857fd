// Service requests on one database that are neither a backup nor a restore: a shutdown,
// a return online, the header page statistics. The caller gives the start request
// (ServiceBuffers builds them) and reads the output to its end, as for a backup; an
// error of the server arrives while the output is read.
#pragma once

#include "server/TServiceRequest.h"

namespace krv {

class TDatabaseServiceRequest : public TServiceRequest {
public:
    explicit TDatabaseServiceRequest(std::shared_ptr<const FbClient> client)
        : TServiceRequest(std::move(client)) {}

    std::string Request;

    std::string StartRequest() const override { return Request; }
};

}  // namespace krv
