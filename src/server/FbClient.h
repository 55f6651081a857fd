// The Firebird client library (libfbclient), loaded at run time into one table of
// functions. Creating an FbClient loads the library; when it cannot be loaded, the
// creation fails with the message that the program reports. Every other part of the
// Firebird client layer calls the library through the FbClient that it is given.
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace krv {

struct FbApi;

class FbClient {
public:
    // Loads the first of the platform's client library names that loads and holds every
    // function of the table; `chosen` (the setting KRV_FBCLIENT), when not empty, names
    // the one library file to load instead. Raises KrvError with
    // FirebirdText::kClientLibraryMissing when none does.
    static std::shared_ptr<const FbClient> Load(const std::string& chosen = "");
    // The same, from the given library names, tried in order.
    static std::shared_ptr<const FbClient> LoadFrom(const std::vector<std::string>& names);
    // A client whose functions are the given ones (tests: a library that misbehaves on
    // demand).
    static std::shared_ptr<const FbClient> FromTable(const FbApi& table);

    ~FbClient();
    FbClient(const FbClient&) = delete;
    FbClient& operator=(const FbClient&) = delete;

    const FbApi& api() const { return *api_; }
    // The library file that was loaded; empty for a client made from a table.
    const std::string& libraryName() const { return libraryName_; }

private:
    FbClient(std::unique_ptr<FbApi> api, void* library, std::string libraryName);

    std::unique_ptr<FbApi> api_;
    void* library_ = nullptr;
    std::string libraryName_;
};

}  // namespace krv
