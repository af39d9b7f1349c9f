/*
 * Checks how errors stack context around a cause and how a result holds either a value or an
 * error.
 */
#include "common/error.h"

#include <gtest/gtest.h>

namespace {

TEST(Error, DisplaysMessageAloneAndChainsContextOutermostFirst) {
    vlm::Error base("disk full");
    EXPECT_EQ(base.to_string(), "disk full");
    EXPECT_EQ(base.cause(), nullptr);

    // Each call wraps the error before it, so the last context given is the outermost and "disk
    // full" stays the root.
    vlm::Error wrapped = base.context("writing velmora.json").context("saving settings");
    EXPECT_EQ(wrapped.to_string(), "saving settings");
    EXPECT_EQ(wrapped.chain(), "saving settings: writing velmora.json: disk full");
    EXPECT_EQ(wrapped.root_cause().message(), "disk full");
    // Must stop the test on null, as the next line dereferences it.
    ASSERT_NE(wrapped.cause(), nullptr);
    EXPECT_EQ(wrapped.cause()->message(), "writing velmora.json");
}

TEST(Error, ResultCarriesValueOrError) {
    auto half = [](int v) -> vlm::Result<int> {
        if (v % 2) return vlm::fail("odd");
        return v / 2;
    };
    EXPECT_EQ(half(4).value(), 2);
    ASSERT_FALSE(half(3).has_value());
    EXPECT_EQ(half(3).error().to_string(), "odd");
}

}  // namespace
