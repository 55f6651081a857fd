// Small volumes for the free-space tests: a tmpfs of a chosen size mounted by the test
// (which runs as root), open to the database server's user, unmounted when it goes,
// whatever the test did.
#pragma once

#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>

namespace krv::test {

class TmpfsVolume {
public:
    explicit TmpfsVolume(std::uint64_t bytes) {
        char pattern[] = "/tmp/krv-volume-XXXXXX";
        if (::mkdtemp(pattern) == nullptr) {
            throw std::runtime_error(std::string("mkdtemp: ") + std::strerror(errno));
        }
        path_ = pattern;
        const std::string options = "size=" + std::to_string(bytes) + ",mode=0777";
        if (::mount("tmpfs", path_.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) != 0) {
            const int error = errno;
            ::rmdir(path_.c_str());
            throw std::runtime_error("mount tmpfs (the tests run as root): " +
                                     std::string(std::strerror(error)));
        }
    }
    ~TmpfsVolume() {
        // Detached, so that a file the server still holds open does not keep it mounted.
        ::umount2(path_.c_str(), MNT_DETACH);
        ::rmdir(path_.c_str());
    }
    TmpfsVolume(const TmpfsVolume&) = delete;
    TmpfsVolume& operator=(const TmpfsVolume&) = delete;

    // The folder, ending in "/".
    std::string folder() const { return path_ + "/"; }

private:
    std::string path_;
};

// Sets an environment variable while it lives; unset again when it goes.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const std::string& value) : name_(name) {
        ::setenv(name, value.c_str(), 1);
    }
    ~ScopedEnv() { ::unsetenv(name_); }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    const char* name_;
};

}  // namespace krv::test
