// Built into every test program of the Linux folders when they are built for Windows
// (-include): the few POSIX calls that their set-up uses, in the C runtime's terms, so
// that their sources stay one. The tests that need what these cannot give (another
// owner, a symbolic link, permission bits that Windows reads) are left out of the
// Windows run by name (CMakeLists.txt), each with its reason.
#pragma once

#include <io.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>

inline int setenv(const char* name, const char* value, int overwrite) {
    if (overwrite == 0 && std::getenv(name) != nullptr) {
        return 0;
    }
    return _putenv_s(name, value);
}

// An empty value removes the variable from the C runtime's environment.
inline int unsetenv(const char* name) {
    return _putenv_s(name, "");
}

inline int chmod(const wchar_t* path, int mode) {
    return _wchmod(path, mode);
}

// No owner to give: only the tests that run as root give files away.
template <typename Path>
inline int chown(const Path*, int, int) {
    errno = EPERM;
    return -1;
}

// Windows' links need a right that the tests do not have: only tests of links make them.
inline int symlink(const char*, const char*) {
    errno = EPERM;
    return -1;
}

inline int lstat(const char* path, struct stat* info) {
    return stat(path, info);
}
