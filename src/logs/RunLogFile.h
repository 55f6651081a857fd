// An open run log file: appended to with CR LF line ends through a small buffer, held
// under an exclusive advisory lock so that two processes never write one log at once.
#pragma once

#include <string>

#include "platform/UniqueFd.h"

namespace krv {

class RunLogFile {
public:
    // Opens the file for appending, creating it when missing, never through a link.
    // Raises IoError (RefusedFile for a link or a file that is not regular).
    explicit RunLogFile(const std::string& path);
    // Writes out what is buffered and closes; errors are lost here (use close()).
    ~RunLogFile();
    RunLogFile(const RunLogFile&) = delete;
    RunLogFile& operator=(const RunLogFile&) = delete;

    // Appends the text and CR LF. Raises IoError.
    void writeLine(const std::string& text);
    // Writes out the buffer and closes the file. Raises IoError.
    void close();

private:
    void flush();

    std::string path_;
    UniqueFd fd_;
    std::string buffer_;
};

}  // namespace krv
