// libmosquitto opened at run time: the library found with every function the
// bridge calls, and a missing library or function as run-time error 53 that
// says what to install.

#include <gtest/gtest.h>

#include <string>

#include "mqtt/mosquitto_library.h"
#include "tests/support/error_from.h"

namespace ostrel::testing {

using namespace ostrel::mqtt;
namespace {

TEST(MosquittoLibrary, OpensTheInstalledLibraryWithEveryFunction) {
    const MosquittoLibrary library;
    const MosquittoFunctions& f = library.functions();
    EXPECT_STREQ(f.strerror(MOSQ_ERR_NOMEM), "Out of memory.");
    EXPECT_STREQ(f.connack_string(5), "Connection Refused: not authorised.");
    // The process's own is opened once and initialised: a client can be made.
    const MosquittoFunctions& shared = MosquittoLibrary::Shared();
    EXPECT_EQ(&shared, &MosquittoLibrary::Shared());
    mosquitto* client = shared.create("ostrel-test", true, nullptr);
    ASSERT_NE(client, nullptr);
    EXPECT_EQ(shared.socket(client), -1);
    shared.destroy(client);
}

struct MissingCase {
    const char* what;
    const char* library;
    const char* detail;  // a part of the error's detail
};

TEST(MosquittoLibrary, WhatIsMissingIsError53SayingWhatToInstall) {
    const MissingCase cases[] = {
        {"no such library", "libmosquitto.so.0.no-such-version",
         "cannot load the MQTT library \"libmosquitto.so.0.no-such-version\" ("},
        {"another library", "libc.so.6",
         "the MQTT library \"libc.so.6\" lacks mosquitto_lib_init (too old a version?)"},
    };
    for (const MissingCase& row : cases) {
        SCOPED_TRACE(row.what);
        const auto error = testing::ErrorFrom([&] { MosquittoLibrary library(row.library); });
        ASSERT_TRUE(error);
        EXPECT_EQ(error->number(), 53);
        EXPECT_NE(error->detail().find(row.detail), std::string::npos) << error->detail();
        const std::string install = ": install the libmosquitto1 package";
        EXPECT_TRUE(error->detail().ends_with(install)) << error->detail();
    }
}

}  // namespace
}  // namespace ostrel::testing
