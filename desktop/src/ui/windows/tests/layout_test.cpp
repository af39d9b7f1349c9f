// Hosted window placement, title-strip dragging and the main panels' layout.
#include <gtest/gtest.h>

#include "desktop/src/ui/windows/layout.h"

namespace vlm_desktop::ui {
namespace {

// Runs the layout functions on plain rectangles, points and pointer states, with no window or
// toolkit context. A WindowMemory carries the state through the placement and drag tests:
// place_window reads it to choose a top-left corner, drag_title_strip stores the corner a drag
// leads to, and settle_centre corrects that corner once the drawn size is known. Calls on the same
// memory therefore depend on their order. The usable-area and panel checks work from their
// arguments alone.
const ScreenRect kScreen{0, 0, 800, 600};

TEST(Placement, CentredClampedRememberedAndRecentred) {
    struct Case {
        const char* name;
        WindowMemory memory;
        float w, h;
        bool clamped;
        Point expected;
        bool stored;
    };
    // Centring halves the space left over: (800 - 300) / 2 = 250 and (600 - 200) / 2 = 200. A 1000
    // x 700 window gives -100 and -50, which only the clamped variant raises to 0.
    const Case cases[] = {
        {"centred", {}, 300, 200, false, {250, 200}, false},
        {"centred larger than the screen", {}, 1000, 700, false, {-100, -50}, false},
        {"clamped centre larger than the screen", {}, 1000, 700, true, {0, 0}, false},
        {"clamped centre that fits", {}, 300, 200, true, {250, 200}, false},
        {"remembered", {Point{10, 20}, false, false}, 300, 200, false, {10, 20}, false},
        {"recentre marker over a remembered place", {Point{10, 20}, false, true}, 300, 200, false, {250, 200}, true},
    };
    for (auto c : cases) {
        // place_window changes the memory it is given, so it works on a copy; c.memory still tells
        // below what was set before the call.
        WindowMemory m = c.memory;
        EXPECT_EQ(place_window(m, kScreen, c.w, c.h, c.clamped), c.expected) << c.name;
        // The marker is used up by the call. If it stayed set, the next call would centre the
        // window again and override a remembered place.
        EXPECT_FALSE(m.recentre) << c.name;
        if (c.stored) {
            EXPECT_EQ(m.remembered, c.expected) << c.name;
        }
        // Plain centring stores nothing, so a window without a remembered place is centred afresh
        // by the size passed on each call.
        if (!c.memory.remembered && !c.memory.recentre) {
            EXPECT_FALSE(m.remembered) << c.name << ": not stored";
        }
    }
}

// The false is the released flag, which the release test sets by hand. `pressed` marks the frame
// the button goes down, `held` the frames it stays down.
DragInput at(float x, float y, bool pressed, bool held, Point delta = {}) {
    return {Point{x, y}, pressed, false, held, delta};
}

// Without a window manager a window that covers the monitor's usable area
// is the maximised window.
TEST(Placement, AWindowFillingTheUsableAreaCountsAsMaximised) {
    const ScreenRect area{0, 0, 1920, 1080};
    struct Case {
        const char* what;
        ScreenRect window;
        bool fills;
    } cases[] = {
        {"exactly", {0, 0, 1920, 1080}, true},
        {"within a pixel", {1, 0, 1919, 1080}, true},
        {"larger", {-4, -4, 1924, 1084}, true},
        {"the start-up size", {320, 180, 1600, 900}, false},
        {"short by its title bar", {0, 24, 1920, 1080}, false},
        {"on another monitor", {1920, 0, 3840, 1080}, false},
    };
    // Edges may fall short by one pixel or reach beyond the area, but a 24-pixel gap is too much.
    // Position counts as well as size: the same 1920 x 1080 shifted by a monitor's width does not
    // fill the area.
    for (const Case& c : cases) EXPECT_EQ(window_fills_area(c.window, area), c.fills) << c.what;
}

TEST(TitleDrag, StartsOnTheStripFollowsThePointerAndStopsAtTheEdges) {
    WindowMemory m;
    const float strip = 22;
    // A press on the strip moves nothing yet.
    EXPECT_FALSE(drag_title_strip(m, {100, 100}, 300, strip, kScreen, at(150, 110, true, true)));
    EXPECT_TRUE(m.dragging);
    // The new corner is the one passed in plus this frame's delta, 100 + 20 = 120 on both axes;
    // the caller passes the current corner on each call.
    EXPECT_TRUE(drag_title_strip(m, {100, 100}, 300, strip, kScreen, at(170, 130, false, true, {20, 20})));
    EXPECT_EQ(m.remembered, (Point{120, 120}));
    // Far right and far down: the right edge meets the screen's, only the strip stays visible.
    EXPECT_TRUE(drag_title_strip(m, {120, 120}, 300, strip, kScreen, at(900, 900, false, true, {900, 900})));
    // The limits are 800 - 300 = 500 across and 600 - 22 = 578 down, so the strip stays within
    // reach for dragging the window back.
    EXPECT_EQ(m.remembered, (Point{500, 578}));
    // Released: the next movement does nothing.
    DragInput release = at(900, 900, false, false);
    release.released = true;
    EXPECT_FALSE(drag_title_strip(m, {500, 578}, 300, strip, kScreen, release));
    // The button counts as held and the pointer moves, yet nothing happens: a drag begins only
    // with a press on the strip, and the release ended the last one.
    EXPECT_FALSE(drag_title_strip(m, {500, 578}, 300, strip, kScreen, at(800, 800, false, true, {-50, -50})));
}

TEST(TitleDrag, APressInTheBodyDoesNotMoveTheWindow) {
    WindowMemory m;
    drag_title_strip(m, {100, 100}, 300, 22, kScreen, at(150, 200, true, true));
    // The strip covers y 100 to 122 and the press came at 200, so no drag began and holding the
    // button while moving has nothing to carry on.
    EXPECT_FALSE(drag_title_strip(m, {100, 100}, 300, 22, kScreen, at(170, 220, false, true, {20, 20})));
    EXPECT_FALSE(m.remembered);
}

TEST(TitleDrag, AWindowWiderThanTheScreenStaysAtItsLeftEdge) {
    WindowMemory m;
    // Set by hand to stand for a drag already under way, so the calls below need no press first.
    m.dragging = true;
    // 1010 points wide on an 800-point screen, dragged either way.
    for (float dx : {60.0f, -60.0f}) {
        ASSERT_TRUE(drag_title_strip(m, {-105, 100}, 1010, 22, kScreen, at(300, 110, false, true, {dx, 0})));
        // The right-edge limit is 800 - 1010 = -210, below the left limit of 0. The left limit
        // must win, so both -105 + 60 = -45 and -105 - 60 = -165 end at 0.
        EXPECT_EQ(m.remembered->x, 0) << dx;
    }
    // Taller than the screen: the top edge.
    ASSERT_TRUE(drag_title_strip(m, {0, 0}, 300, 700, kScreen, at(10, 10, false, true, {0, 40})));
    EXPECT_EQ(m.remembered->y, 0);
}

TEST(Panels, LayoutAndPreviewWidth) {
    const ScreenRect screen{0, 0, 1600, 900};
    // The panels are cut from the bottom up: the toolbar takes 34 points, the detail panel 203
    // above it, and the preview 500 at the right of what remains. The list gets the rest, so the
    // four rectangles meet without gaps or overlap.
    const PanelRects r = panel_layout(screen, std::nullopt);
    EXPECT_EQ(r.toolbar, (ScreenRect{0, 866, 1600, 900}));
    EXPECT_EQ(r.detail, (ScreenRect{0, 663, 1600, 866}));
    EXPECT_EQ(r.preview, (ScreenRect{1100, 0, 1600, 663})) << "500 points at first";
    EXPECT_EQ(r.list, (ScreenRect{0, 0, 1100, 663}));

    const std::pair<std::optional<float>, float> widths[] = {{100.0f, 180}, {350.0f, 350}, {900.0f, 500}};
    for (auto [remembered, expected] : widths) EXPECT_EQ(preview_width(remembered, 1600), expected);
    // 150 is below the 180-point minimum seen above, so the available width has to be applied
    // after the other limits.
    EXPECT_EQ(preview_width(std::nullopt, 150), 150) << "never more than the available width";
}

}  // namespace
}  // namespace vlm_desktop::ui

namespace vlm_desktop::ui {

TEST(Placement, PerSystemWindowOpensCentredThenSettlesOnItsRealSize) {
    const ScreenRect full_hd{0, 0, 1920, 1080};
    WindowMemory m;
    m.recentre = true;  // opened for another system
    // (1920 - 460) / 2 = 730 and (1080 - 560) / 2 = 260, from the size expected before anything is
    // drawn.
    EXPECT_EQ(place_window(m, full_hd, 460, 560, true), (Point{730, 260}));
    // Drawn 620 high: centred by that, and by the settled size once more.
    EXPECT_TRUE(settle_centre(m, full_hd, 460, 620));
    EXPECT_EQ(m.remembered, (Point{730, 230}));
    EXPECT_FALSE(settle_centre(m, full_hd, 460, 620));
    // Centring by 700 would give y = 190. The corner stays at 230, so later growth of the body
    // does not make the window jump.
    EXPECT_FALSE(settle_centre(m, full_hd, 460, 700)) << "then it stays where it is";
    EXPECT_EQ(m.remembered, (Point{730, 230}));
    // Taller than the screen: its top stays on it.
    m.settle = 1;
    // (1080 - 1500) / 2 = -210 is raised to 0. The settle count was set to 1 beforehand because
    // the earlier calls had used it up.
    settle_centre(m, full_hd, 460, 1500);
    EXPECT_EQ(m.remembered, (Point{730, 0}));
}

}  // namespace vlm_desktop::ui
