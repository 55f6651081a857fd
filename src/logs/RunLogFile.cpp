// Run log file handle (the platform's file numbers; the lock stands in for Windows' share
// mode). Its lines are in the platform's text for the run log (RunLogText).
#include "logs/RunLogFile.h"

#include <cstring>

#include "base/KrvError.h"
#include "platform/FileSystem.h"
#include "platform/TrustedFile.h"

namespace krv {

namespace {
constexpr std::size_t kBufferSize = 4096;

std::string systemError(const std::string& path, int error) {
    return path + ": " + std::strerror(error);
}
}  // namespace

RunLogFile::RunLogFile(const std::string& path) : path_(path) {
    // The backup folder is writable by the server's group: a link planted at the name
    // must not have this process create or append to a file elsewhere.
    fd_ = OpenNoFollow(path, OpenMode::AppendCreate, FileReaders::Everyone);
    LockNoWait(fd_, path);
    buffer_.reserve(kBufferSize);
}

RunLogFile::~RunLogFile() {
    if (fd_.valid()) {
        try {
            close();
        } catch (...) {
        }
    }
}

void RunLogFile::writeLine(const std::string& text) {
    if (!fd_.valid()) {
        throw IoError(path_ + ": not open");
    }
    buffer_ += RunLogText(text);
    buffer_ += "\r\n";
    if (buffer_.size() >= kBufferSize) {
        flush();
    }
}

void RunLogFile::flush() {
    std::size_t done = 0;
    if (const int error = WriteAll(fd_, buffer_.data(), buffer_.size(), done); error != 0) {
        buffer_.erase(0, done);
        throw IoError(systemError(path_, error));
    }
    buffer_.clear();
}

void RunLogFile::close() {
    if (!fd_.valid()) {
        return;
    }
    std::string failure;
    try {
        flush();
    } catch (const IoError& e) {
        failure = e.what();
    }
    if (const int error = CloseFile(fd_); error != 0 && failure.empty()) {
        failure = systemError(path_, error);
    }
    buffer_.clear();
    if (!failure.empty()) {
        throw IoError(failure);
    }
}

}  // namespace krv
