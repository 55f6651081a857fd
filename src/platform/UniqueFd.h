// Owner of an open file's number: closed when the owner goes. The number is the
// platform's: a POSIX file descriptor, or on Windows a C runtime descriptor over the
// file's handle (the handle is closed with it).
#pragma once

#include <utility>

namespace krv {

// Closes a file number that the platform gave; errors are ignored.
void CloseDescriptor(int fd) noexcept;

class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : fd_(fd) {}
    ~UniqueFd() { reset(); }
    UniqueFd(UniqueFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept {
        if (this != &other) {
            reset(std::exchange(other.fd_, -1));
        }
        return *this;
    }
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;

    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }
    int release() { return std::exchange(fd_, -1); }
    void reset(int fd = -1) {
        if (fd_ >= 0) {
            CloseDescriptor(fd_);
        }
        fd_ = fd;
    }

private:
    int fd_ = -1;
};

}  // namespace krv
