// Libraries opened by name while the program runs, their functions bound
// into a table.
#include <zlib.h>

#include <string>

#include <gtest/gtest.h>

#include "platform/shared_library.h"

using namespace vlm::platform;

namespace {

// The list is expanded twice, by VLM_LIBRARY_FUNCTION into the fields of ZlibApi and by
// VLM_LIBRARY_BIND into the calls that fill them, so a function added here is both declared and
// bound.
#define ZLIB_FUNCTIONS(X) X(zlibVersion) X(crc32)
struct ZlibApi {
    ZLIB_FUNCTIONS(VLM_LIBRARY_FUNCTION)
};

}  // namespace

TEST(SharedLibrary, BindsTheFunctionsOfALibraryOpenedByItsSoname) {
    auto api = load_library_api<ZlibApi>("libz.so.1", [](auto& bind, ZlibApi& api) { ZLIB_FUNCTIONS(VLM_LIBRARY_BIND) });
    ASSERT_TRUE(api) << api.error().chain();
    // Compares two characters, such as "1.", because the library found at run time may be another
    // 1.x release than the header.
    EXPECT_EQ(std::string(api->zlibVersion()).substr(0, 2), std::string(ZLIB_VERSION).substr(0, 2));
    const unsigned char text[] = "123456789";
    // The length 9 leaves out the literal's closing NUL, which would change the checksum.
    EXPECT_EQ(api->crc32(0, text, 9), 0xCBF43926u);
}

TEST(SharedLibrary, AMissingLibraryOrFunctionIsAnErrorThatNamesIt) {
    auto none = SharedLibrary::open("libvlm-no-such-library.so.9");
    ASSERT_FALSE(none);
    EXPECT_NE(none.error().chain().find("libvlm-no-such-library.so.9"), std::string::npos) << none.error().chain();

    struct Api {
        decltype(&::zlibVersion) zlibVersion = nullptr;
        void (*missing)() = nullptr;
    };
    auto api = load_library_api<Api>("libz.so.1", [](auto& bind, Api& api) {
        bind(api.zlibVersion, "zlibVersion");
        // The first name exists in zlib, so the error must come from this one: a single missing
        // function fails the whole table.
        bind(api.missing, "vlm_no_such_function");
    });
    ASSERT_FALSE(api);
    EXPECT_EQ(api.error().chain(), "libz.so.1 has no vlm_no_such_function");
}
