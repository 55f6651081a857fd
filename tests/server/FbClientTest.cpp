// Loading the Firebird client library, and the failure when it cannot be loaded.
#include "server/FbClient.h"

#include <gtest/gtest.h>

#include "base/KrvError.h"
#include "server/FirebirdText.h"

namespace krv {
namespace {

TEST(FbClient, LoadsTheFirstNameThatIsTheClientLibrary) {
    const auto client =
        FbClient::LoadFrom({"/no/such/libfbclient.so", "libm.so.6", "libfbclient.so.2"});
    EXPECT_EQ(client->libraryName(), "libfbclient.so.2");
}

TEST(FbClient, NoClientLibraryIsTheInstallationMessage) {
    const std::vector<std::string> cases[] = {
        {"/no/such/libfbclient.so"},
        {"libm.so.6"},  // loads, but is not the client library
        {},
    };
    for (const auto& names : cases) {
        try {
            FbClient::LoadFrom(names);
            ADD_FAILURE() << ::testing::PrintToString(names);
        } catch (const KrvError& e) {
            EXPECT_STREQ(e.what(),
                         "InterBase library gds32.dll not found in the path. Please install "
                         "InterBase to use this functionality");
        }
    }
}

}  // namespace
}  // namespace krv
