// A failure the database server reported, with what its status vector says beyond the
// message: whether the fault lies with the server or its surroundings (its connection,
// a shutdown, an exhausted resource, a refused login or place) rather than with what it
// was given to read, and the arguments of its input/output errors (the operation and the
// file). Upper layers decide by these, never by the message's words, which the server
// words in its own language.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "base/KrvError.h"

namespace krv {

class ServerError : public KrvError {
public:
    ServerError(const std::string& message, bool serverSide, std::vector<std::string> ioArguments)
        : KrvError(message), serverSide_(serverSide), ioArguments_(std::move(ioArguments)) {}

    // The server could not do the work for a reason of its own: the connection failed or
    // was lost, the server or the database is shutting down or shut down, it ran out of
    // memory, refused the login, or may not place a database where it was asked.
    bool ServerSide() const { return serverSide_; }
    // The arguments of each input/output error of the vector ("open", the file's name).
    const std::vector<std::string>& IoErrorArguments() const { return ioArguments_; }
    // An input/output error names a file whose last part is `fileName`.
    bool IoErrorOnFileNamed(const std::string& fileName) const;

private:
    bool serverSide_ = false;
    std::vector<std::string> ioArguments_;
};

}  // namespace krv
