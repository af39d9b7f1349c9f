/*
 * Checks the X11 display control against the server that DISPLAY names: each listed output must
 * have a mode of positive size, and an unknown output is refused.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/display.h"

using namespace vlm::platform;

TEST(X11Display, ListsOutputsByNameAndRefusesUnknownOnes) {
    auto displays = make_x11_display_control();
    // With no server to reach, outputs() must give an error and change_mode() a non-zero code.
    if (!std::getenv("DISPLAY")) {
        EXPECT_FALSE(displays->outputs());
        EXPECT_NE(displays->change_mode("HDMI-1", {1080, 1920, 1}), 0);
        return;
    }
    auto outputs = displays->outputs();
    ASSERT_TRUE(outputs) << outputs.error().to_string();
    for (const auto& name : *outputs) {
        auto mode = displays->current_mode(name);
        ASSERT_TRUE(mode) << name;
        EXPECT_GT(mode->width, 0);
        EXPECT_GT(mode->height, 0);
    }
    EXPECT_FALSE(displays->current_mode("no-such-output"));
    EXPECT_NE(displays->change_mode("no-such-output", {1080, 1920, 1}), 0);
}
