#include <gtest/gtest.h>

#include <cmath>

#include "vizodu/renderer/debug_overlay.h"
#include "vizodu/renderer/renderer.h"
#include "vizodu/renderer/transition.h"

using namespace vlm_renderer;

TEST(OverlayBookkeeping, KeepsTheLast120FrameTimesAndCountsFramesPerSecond) {
    FrameTimeStats stats;
    for (int i = 0; i < 130; ++i) stats.record(float(i), 10 + uint64_t(i));  // all within the first second
    EXPECT_EQ(stats.history.size(), FrameTimeStats::kHistory);
    EXPECT_EQ(stats.history.front(), 10.0f);  // the ten oldest were dropped
    EXPECT_EQ(stats.history.back(), 129.0f);
    EXPECT_EQ(stats.fps, 0.0f);
    stats.record(16.0f, 1000);  // a whole second since the start: 131 frames
    EXPECT_EQ(stats.fps, 131.0f);
    EXPECT_EQ(stats.frames_this_second, 0u);
    for (int i = 0; i < 59; ++i) stats.record(16.0f, 1500);
    stats.record(16.0f, 2000);
    EXPECT_EQ(stats.fps, 60.0f);
    // 120 entries make a graph 180 pixels wide.
    EXPECT_EQ(float(stats.history.size()) * kGraphStep, 180.0f);
}

TEST(OverlayGraph, ColoursAndScale) {
    struct Fps {
        float fps;
        OverlayColour want;
    };
    const OverlayColour green{100, 220, 100}, amber{220, 180, 60}, red{220, 80, 80}, blue{80, 160, 220};
    for (Fps c : {Fps{60, green}, Fps{55, green}, Fps{54.9f, amber}, Fps{30, amber}, Fps{29, red},
                  Fps{std::nanf(""), red}})
        EXPECT_EQ(fps_colour(c.fps), c.want) << c.fps;

    // All frames under 16.7 ms: the scale is 16.7 and every bar is blue.
    std::deque<float> quick{10.0f, 16.0f, 16.7f};
    EXPECT_FLOAT_EQ(frame_graph_scale(quick), 16.7f);
    for (float ms : quick) EXPECT_EQ(frame_bar_colour(ms), blue);
    // One 50 ms frame among 16 ms ones: scale 50, that bar red and full height.
    std::deque<float> slow{16.0f, 50.0f, 16.0f};
    EXPECT_FLOAT_EQ(frame_graph_scale(slow), 50.0f);
    EXPECT_EQ(frame_bar_colour(50.0f), red);
    EXPECT_FLOAT_EQ(frame_bar_height(50.0f, 50.0f), kGraphHeight);
    EXPECT_FLOAT_EQ(frame_bar_height(16.0f, 50.0f), 16.0f / 50.0f * 32.0f);
    EXPECT_EQ(frame_bar_colour(33.3f), amber);
    EXPECT_EQ(frame_bar_colour(20.0f), amber);
    EXPECT_FLOAT_EQ(frame_bar_height(80.0f, 50.0f), kGraphHeight);  // never above the graph
}

TEST(OverlayRows, Texts) {
    EXPECT_EQ(item_text(0, 120), "1 / 120");
    EXPECT_EQ(filters_text(false, false, false), "");
    EXPECT_EQ(filters_text(true, true, true), "[F] Favs  [C] Sin clones  [A] Sin adultos");
    EXPECT_EQ(filters_text(false, true, true), "[C] Sin clones  [A] Sin adultos");
    EXPECT_EQ(assets_text(12, 3), "12 cargados, 3 pendientes");
    const uint32_t cross = uint32_t(TransitionKind::CrossZoom);
    EXPECT_EQ(transition_text(cross, 0.456f), "CrossZoom  46%");
    EXPECT_EQ(transition_text(cross, 1.0f), "CrossZoom  (completada)");
    EXPECT_EQ(wheel_entry_text(2, true), "SlideIn  (animando)");
    EXPECT_EQ(wheel_entry_text(3, false), "Stagger  (completada)");
    EXPECT_EQ(wheel_entry_name(4), "—");  // no entrance applied yet
}
