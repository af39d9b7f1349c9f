/*
 * Tests monitor numbering at three levels: number_monitors on hand-written records, the in-memory
 * control, and the X11 control on whatever display the environment offers. The records go in the
 * system's order and must come out numbered from 1, with outputs() and enumerate_monitors agreeing
 * on that order. The X11 tests branch or skip on DISPLAY, so the suite also runs without a server.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "common/testing/wait.h"
#include "platform/display.h"
#include "platform/testing/display_fake.h"

// After our headers: Xlib defines Status as a macro.
#include <X11/Xlib.h>

using namespace vlm::platform;

namespace {

// Only the name and number, so that the ordering cases need not repeat each monitor's geometry.
struct Placed {
    std::string output;
    std::uint32_t number;
};

std::vector<Placed> placed(const std::vector<Monitor>& monitors) {
    std::vector<Placed> out;
    for (const auto& m : monitors) out.push_back({m.output, m.number});
    return out;
}

// Declared in the same namespace as Placed, so that the comparison of two vectors finds it by
// argument-dependent lookup.
bool operator==(const Placed& a, const Placed& b) { return a.output == b.output && a.number == b.number; }

}  // namespace

TEST(MonitorOrder, PrimaryFirstThenLeftEdgeThenTopEdgeKeepingTheSystemsOrderOtherwise) {
    struct Case {
        const char* what;
        std::vector<MonitorRecord> system_order;
        std::vector<Placed> numbered;
    };
    // In the stacked case the three secondary monitors share left edge 1920, so the top edge
    // decides: both twins at -1080 come before "low" at 0. The twins tie on both edges and keep
    // their input order, although their sizes differ. With no primary, "a" leads with left edge
    // -10, then "c" at top -5 precedes "b" at 0.
    const Case cases[] = {
        {"three side by side",
         {{"right", 1920, 0, 1920, 1080, false}, {"main", 0, 0, 1920, 1080, true}, {"left", -1920, 0, 1920, 1080, false}},
         {{"main", 1}, {"left", 2}, {"right", 3}}},
        {"stacked at one left edge, then fully equal ones in the system's order",
         {{"low", 1920, 0, 1920, 1080, false},
          {"twin-a", 1920, -1080, 800, 600, false},
          {"twin-b", 1920, -1080, 1024, 768, false},
          {"main", 0, 0, 1920, 1080, true}},
         {{"main", 1}, {"twin-a", 2}, {"twin-b", 3}, {"low", 4}}},
        {"no primary",
         {{"b", 0, 0, 10, 10, false}, {"c", 0, -5, 10, 10, false}, {"a", -10, 300, 10, 10, false}},
         {{"a", 1}, {"c", 2}, {"b", 3}}},
        {"a primary to the right still comes first",
         {{"left", -1920, 0, 1920, 1080, false}, {"main", 3840, 0, 1920, 1080, true}},
         {{"main", 1}, {"left", 2}}},
        {"one monitor", {{"only", 200, 100, 800, 600, false}}, {{"only", 1}}},
        {"none", {}, {}},
    };
    // EXPECT lets the remaining cases run after a mismatch, and c.what tells which one failed.
    for (const auto& c : cases) EXPECT_EQ(placed(number_monitors(c.system_order)), c.numbered) << c.what;
}

TEST(MonitorOrder, NumberedRecordsCarryPositionSizeAndPrimaryFlag) {
    auto monitors = number_monitors({{"DP-2", -1280, 56, 1280, 1024, false}, {"HDMI-1", 0, 0, 1920, 1080, true}});
    ASSERT_EQ(monitors.size(), 2u);
    // The primary was passed second, so finding it at index 0 shows that whole records move, not
    // just their numbers.
    EXPECT_EQ(monitors[0], (Monitor{1, 0, 0, 1920, 1080, true, "HDMI-1"}));
    EXPECT_EQ(monitors[1], (Monitor{2, -1280, 56, 1280, 1024, false, "DP-2"}));
}

TEST(MonitorOrder, OutputsOfTheRotationFollowTheNumbering) {
    // Listed as right, main, left; the primary goes first, then left edge -1080 before 1920. The
    // fake does not define outputs() itself, so this exercises the inherited one on top of
    // monitor_records.
    FakeDisplayControl fake({{"right", {1920, 1080, 0}, 1920, 0},
                             {"main", {1920, 1080, 0}, 0, 0, true},
                             {"left", {1080, 1920, 1}, -1080, 0}});
    auto outputs = fake.outputs();
    ASSERT_TRUE(outputs);
    EXPECT_EQ(*outputs, (std::vector<std::string>{"main", "left", "right"}));
    EXPECT_EQ(enumerate_monitors(fake)[1], (Monitor{2, -1080, 0, 1080, 1920, false, "left"}));

    // One failed listing shows in two ways: outputs() returns an error, while enumerate_monitors
    // returns an empty list.
    fake.fail_listing = true;
    EXPECT_FALSE(fake.outputs());
    EXPECT_TRUE(enumerate_monitors(fake).empty());
}

TEST(X11Display, ListsOutputsByNameAndRefusesUnknownOnes) {
    auto displays = make_x11_display_control();
    // Without a display the control can still be made; its operations must then report failure.
    if (!std::getenv("DISPLAY")) {
        EXPECT_FALSE(displays->outputs());
        EXPECT_TRUE(enumerate_monitors(*displays).empty());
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
    // change_mode returns 0 on success, so any other value counts as the refusal.
    EXPECT_NE(displays->change_mode("no-such-output", {1080, 1920, 1}), 0);
}

TEST(X11Display, TheMonitorListReportsTheScreenByOutputNameAndSize) {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X display";
    // A server that resets when its last client leaves refuses connections
    // for that moment (scripts/test.sh runs one that never resets).
    Display* dpy = nullptr;
    // The lambda stores the connection it opens, so a successful wait leaves dpy ready to use.
    // Failed attempts leave it null, which the assertion below catches.
    vlm::testing::wait_until([&] { return (dpy = XOpenDisplay(nullptr)) != nullptr; }, vlm::testing::kEventLimit,
                             std::chrono::milliseconds(20));
    ASSERT_NE(dpy, nullptr);
    // The size is read through a separate plain Xlib connection, which gives the control's answers
    // something independent to be compared with.
    const int screen_w = DisplayWidth(dpy, DefaultScreen(dpy));
    const int screen_h = DisplayHeight(dpy, DefaultScreen(dpy));
    XCloseDisplay(dpy);

    auto displays = make_x11_display_control();
    auto monitors = enumerate_monitors(*displays);
    ASSERT_FALSE(monitors.empty());
    auto outputs = displays->outputs();
    ASSERT_TRUE(outputs);
    // Must stop the test on a mismatch, because the loop indexes both lists with the same i.
    ASSERT_EQ(outputs->size(), monitors.size());
    for (std::size_t i = 0; i < monitors.size(); ++i) {
        EXPECT_EQ(monitors[i].number, i + 1);
        EXPECT_FALSE(monitors[i].output.empty());
        EXPECT_EQ(monitors[i].output, (*outputs)[i]);
        auto mode = displays->current_mode(monitors[i].output);
        ASSERT_TRUE(mode);
        // The listing and the mode query are separate calls and must agree on the size of each
        // output.
        EXPECT_EQ(monitors[i].width, mode->width);
        EXPECT_EQ(monitors[i].height, mode->height);
    }
    // With several monitors the screen spans them all, so no single one has to start at 0,0 or
    // match its size.
    if (monitors.size() == 1) {
        // One monitor covers the whole screen (Xvfb's "screen" output).
        EXPECT_EQ(monitors[0].x, 0);
        EXPECT_EQ(monitors[0].y, 0);
        EXPECT_EQ(monitors[0].width, screen_w);
        EXPECT_EQ(monitors[0].height, screen_h);
    }
}
