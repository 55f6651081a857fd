// The one error type of the system. A failure travels as a KrvError whose message is
// exactly what the logs must show (for server errors, the client library's own text).
#pragma once

#include <stdexcept>
#include <string>

namespace krv {

class KrvError : public std::runtime_error {
public:
    explicit KrvError(const std::string& message) : std::runtime_error(message) {}
};

// The database server did not answer at all (not running, or not yet listening after a
// start of its service); its message is the client library's.
class ServerUnreachable : public KrvError {
public:
    using KrvError::KrvError;
};

// Input/output failure of a file the program writes itself (the run log).
class IoError : public KrvError {
public:
    using KrvError::KrvError;
};

}  // namespace krv
