// The themed scroll bar's geometry and its response to arrows, thumb and
// track.
#include <gtest/gtest.h>

#include "desktop/src/ui/widgets/scrollbar.h"

namespace vlm_desktop::ui {
namespace {

// 12 wide and 400 high; the heights and offsets expected below are worked out from these numbers.
const BarRect kBar{100, 0, 112, 400};  // narrower than the arrow height

// This helper and the three after it set one field each and leave the rest at their defaults, so a
// case tests a single kind of input.
ScrollbarInput up() {
    ScrollbarInput i;
    i.up_clicked = true;
    return i;
}
ScrollbarInput down() {
    ScrollbarInput i;
    i.down_clicked = true;
    return i;
}
ScrollbarInput track(float y) {
    ScrollbarInput i;
    i.track_click_y = y;
    return i;
}
ScrollbarInput drag(float dy) {
    ScrollbarInput i;
    i.thumb_drag = dy;
    return i;
}

TEST(Scrollbar, Geometry) {
    // The two arrows leave 400 - 2 * 14 = 372 for the track, and the thumb takes the visible share
    // of it: 372 * 100 / 1000 = 37.2.
    auto g = scrollbar_geometry(kBar, 0, 900, 100, 1000);
    EXPECT_EQ(g.button, 14) << "arrows at least 14 points high";
    EXPECT_EQ(g.up, (BarRect{100, 0, 112, 14}));
    EXPECT_EQ(g.down, (BarRect{100, 386, 112, 400}));
    EXPECT_EQ(g.track_length, 372);
    ASSERT_TRUE(g.can_scroll);
    EXPECT_FLOAT_EQ(g.thumb_length, 37.2f);
    EXPECT_EQ(g.thumb.top, 14);

    // Half the maximum offset puts the thumb halfway along its travel of 372 - 37.2 = 334.8, so
    // its top is 14 + 167.4 = 181.4.
    g = scrollbar_geometry(kBar, 450, 900, 100, 1000);
    EXPECT_FLOAT_EQ(g.thumb.top, 14 + (372 - 37.2f) / 2);

    g = scrollbar_geometry(kBar, 0, 99900, 100, 100000);
    EXPECT_EQ(g.thumb_length, 16) << "never shorter than 16 points";

    // Nothing scrolls when the maximum is zero or negative, or when the content just fills the
    // viewport, even with a maximum of 900.
    for (auto [max, viewport, content] : {std::tuple{0.0f, 100.0f, 1000.0f}, {-5.0f, 100.0f, 1000.0f},
                                          {900.0f, 1000.0f, 1000.0f}})
        EXPECT_FALSE(scrollbar_geometry(kBar, 0, max, viewport, content).can_scroll);
}

TEST(Scrollbar, Steps) {
    struct Case {
        const char* name;
        ScrollbarInput input;
        float offset, expected;
        float viewport = 100;
    };
    // The geometry is rebuilt from each case's own offset, because a track click is judged against
    // where the thumb then stands.
    const auto g = [](float offset, float viewport) { return scrollbar_geometry(kBar, offset, 900, viewport, 1000); };
    // Clamping happens only when some input moves the offset: 1200 stays without input, while a
    // down click gives 1210 and is cut to 900. A viewport of 5 would step by 0.5, so the minimum
    // of 1 applies.
    const Case cases[] = {
        {"up arrow: a tenth of the viewport", up(), 50, 40},
        {"up arrow stops at 0", up(), 5, 0},
        {"down arrow", down(), 50, 60},
        {"down arrow stops at the maximum", down(), 895, 900},
        {"arrow step at least 1", down(), 50, 51, 5},
        {"track above the thumb: a whole viewport", track(15.0f), 450, 350},
        {"track below the thumb", track(390.0f), 450, 550},
        {"track on the thumb", track(14 + (372 - 37.2f) / 2 + 5), 450, 450},
        {"thumb drag scales by the travel", drag(10.0f), 0, 10 * 900 / (372 - 37.2f)},
        {"thumb drag clamps", drag(-50.0f), 10, 0},
        {"a click on the thumb without moving", {}, 450, 450},
        {"an offset beyond the maximum stays", {}, 1200, 1200},
        {"beyond the maximum, down pulls it back", down(), 1200, 900},
    };
    for (const auto& c : cases)
        EXPECT_FLOAT_EQ(scrollbar_offset(g(c.offset, c.viewport), c.input, c.offset, 900, c.viewport, 1.0f),
                        c.expected)
            << c.name;
}

TEST(Scrollbar, ATrackShorterThanTheThumbDoesNotDrag) {
    const BarRect short_bar{0, 0, 10, 40};  // 12-point track
    auto g = scrollbar_geometry(short_bar, 5, 900, 100, 1000);
    // The 16-point minimum thumb exceeds the 12-point track, so travel is 12 - 16 = -4 and a drag
    // has no usable scale; the offset must stay.
    EXPECT_LE(g.travel, 0);
    EXPECT_EQ(scrollbar_offset(g, drag(30.0f), 5, 900, 100, 1.5f), 5);
    auto fits = scrollbar_geometry(kBar, 3, 0, 100, 50);
    EXPECT_EQ(scrollbar_offset(fits, down(), 3, 0, 100, 1.0f), 3);
}

}  // namespace
}  // namespace vlm_desktop::ui
