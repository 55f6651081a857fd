// POSIX side of the Firebird client layer: dlopen of libfbclient, and the loopback
// connection to the database server of this machine.
#include <dlfcn.h>

#include "platform/FirebirdPlatform.h"

namespace krv {

std::vector<std::string> ClientLibraryNames() {
    return {"libfbclient.so.2", "libfbclient.so"};
}

void* OpenClientLibrary(const std::string& name) {
    return ::dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
}

void CloseClientLibrary(void* library) {
    if (library != nullptr) {
        ::dlclose(library);
    }
}

void* FindClientFunction(void* library, const char* name) {
    return ::dlsym(library, name);
}

// Debian's libfbclient lists the embedded engine (Engine12) among its providers: a bare
// "service_mgr" or database path would then be opened inside this process, without the
// server's login check, and files it creates would belong to our user instead of the
// server's. "localhost:" always goes through the running server.
std::string LocalServerPrefix() {
    return "localhost:";
}

}  // namespace krv
