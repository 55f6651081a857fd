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

// Input/output failure of a file the program writes itself (the run log).
class IoError : public KrvError {
public:
    using KrvError::KrvError;
};

}  // namespace krv
