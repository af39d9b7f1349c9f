// The embedded About logo decodes to the window's 1260 x 691 picture.
#include <gtest/gtest.h>

#include "desktop/src/app/windows/about_logo.h"

namespace vlm_desktop::app {
namespace {

TEST(AboutLogo, DecodesToItsFullSize) {
    const auto logo = about_logo_rgba();
    ASSERT_TRUE(logo);
    EXPECT_EQ(logo->width, 1260);
    EXPECT_EQ(logo->height, 691);
    EXPECT_EQ(logo->rgba.size(), 1260u * 691u * 4u);
}

}  // namespace
}  // namespace vlm_desktop::app
