// What the Firebird client layer needs from the operating system: the names under which
// the client library is installed, loading it, and how a connection reaches the database
// server of this machine through the server itself.
#pragma once

#include <string>
#include <vector>

namespace krv {

// Client library names to try, in order.
std::vector<std::string> ClientLibraryNames();

// Opens a shared library; null when it cannot be loaded. The library is never unloaded
// from the process (the Firebird client keeps threads of its own that must not lose
// their code), so closing only gives the handle back.
void* OpenClientLibrary(const std::string& name);
void CloseClientLibrary(void* library);
void* FindClientFunction(void* library, const char* name);

// The prefix that sends a connection string ("service_mgr", a database path) to the
// database server of this machine. On POSIX a bare name would be served by the embedded
// engine inside our own process, so the server is reached over the loopback network.
std::string LocalServerPrefix();

}  // namespace krv
