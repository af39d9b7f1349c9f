// Layer phases, easing, entry offsets and the layer state of every
// entrance and rest code.
#include <gtest/gtest.h>

#include <cmath>

#include "vizodu/theme/runtime/motion.h"

namespace vlm_theme {
namespace {

// Checks the layer animation by feeding fixed tables of numeric codes and times through the motion
// functions and comparing against worked-out results. This helper builds elements with only the
// animation settings filled in, so size, position and alpha keep their defaults. A layer starts in
// a phase picked by from_element, moves on through advance_layer_phase, and is turned into
// position, scale, rotation and alpha by compute_layer_state. The easing and entry offset
// functions are also checked alone, since the entrance results build on such curves and offsets.
// Many cases set phase and timer by hand, which lets them look at one moment without stepping
// through the earlier ones.
ThemeElement element(AnimType type, RestType rest, StartSide start, float time, float delay) {
    ThemeElement e;
    e.type = type;
    e.rest = rest;
    e.start = start;
    e.time = time;
    e.delay = delay;
    return e;
}

// from_element must choose the starting phase, the timer and the rest code together. A wait takes
// priority over an entrance, and an element that can't enter goes straight to rest.
TEST(LayerPhase, InitialPhaseOfNewLayers) {
    // The phase column uses raw numbers: 0 waits, 1 enters, 2 rests. The timer column is the
    // remaining delay for a waiting layer and 0 for the others, so a delay of 0.0011 gives phase 0
    // with timer 0.0011.
    struct Case {
        AnimType type;
        RestType rest;
        StartSide start;
        float time, delay;
        uint32_t phase;
        float timer;
        RestType rest_after;
    } cases[] = {
        {5, 0, 0, 1, 0.001f, 1, 0, 0},     // a delay of exactly 0.001 does not wait
        {5, 0, 0, 1, 0.0011f, 0, 0.0011f, 0},
        {26, 3, 0, 1, 2, 2, 0, 3},         // scroll starts at rest whatever its delay
        {20, 0, 0, 1, 0, 2, 0, 18},        // bounce random gets its implied rest
        {22, 0, 0, 1, 0, 2, 0, 14},
        {22, 6, 0, 1, 0, 2, 0, 6},         // a named rest stays
        {15, 6, 0, 1, 0, 2, 0, 19},        // rain always rests as 19
        {1, 0, 0, 1, 0, 2, 0, 0},          // ease without a start side does not enter
        {1, 0, 3, 1, 0, 1, 0, 0},          // ... with one it does
        {8, 0, 0, 0.001f, 0, 2, 0, 0},     // entering types need a time above 0.001
        {8, 0, 0, 0.5f, 0, 1, 0, 0},
    };
    for (const Case& c : cases) {
        // All rows run through the same assertions, so the trace adds the row's settings to a
        // failure message. Without it a failure would not tell which row broke.
        SCOPED_TRACE(::testing::Message() << "type " << int(c.type) << " delay " << c.delay << " start " << int(c.start));
        ThemeLayer l = ThemeLayer::from_element(element(c.type, c.rest, c.start, c.time, c.delay), 1024, 768);
        EXPECT_EQ(l.phase, c.phase);
        EXPECT_FLOAT_EQ(l.timer, c.timer);
        // The rest code can differ from the one passed in, because some types bring their own.
        // Type 22 turns rest 0 into 14 but leaves 6 alone, while type 15 replaces even a 6 with
        // 19.
        EXPECT_EQ(l.cfg.rest, c.rest_after);
    }
}

// The timer changes meaning with the phase: seconds left while waiting, progress from 0 to 1 while
// entering, seconds elapsed at rest. Each phase change therefore has to reset it, or the next
// phase would start from a leftover value.
TEST(LayerPhase, AdvanceThroughDelayEntranceAndRest) {
    // Bounce random with a delay: rest 18 again once the delay ran out.
    ThemeLayer l = ThemeLayer::from_element(element(20, 0, 0, 1, 0.5f), 1024, 768);
    // Clearing the rest code proves that the 18 seen after the delay is set by advance_layer_phase
    // and is not left over from from_element.
    l.cfg.rest = 0;
    // The first step leaves 0.5 - 0.3 = 0.2 seconds, so the layer still waits and the call returns
    // false. The second step of 0.3 uses up the rest of the delay and returns true.
    EXPECT_FALSE(advance_layer_phase(l, 0.3f));
    EXPECT_EQ(l.phase, kPhaseDelay);
    EXPECT_TRUE(advance_layer_phase(l, 0.3f));
    // Type 20 has no entrance to play, so the end of its delay leads straight to rest and skips
    // the entering phase.
    EXPECT_EQ(l.phase, kPhaseRest);
    EXPECT_EQ(l.cfg.rest, 18);

    // Entering: progress by time, implied rest on arrival, rest clock runs.
    struct Case {
        AnimType type;
        RestType rest_after;
    } implied[] = {{15, 19}, {20, 18}, {22, 14}, {23, 17}, {24, 15}, {25, 16}, {5, 0}};
    for (const auto& c : implied) {
        ThemeLayer e;
        // A time of 2 seconds makes progress differ from elapsed seconds, so a missing division
        // would show. A step of 0.5 gives 0.5 / 2 = 0.25, and the next step of 1.5 adds 0.75 to
        // reach exactly 1, which counts as arrival.
        e.cfg = element(c.type, 0, 3, 2, 0);
        e.phase = kPhaseEntering;
        EXPECT_TRUE(advance_layer_phase(e, 0.5f));
        EXPECT_FLOAT_EQ(e.timer, 0.25f);
        EXPECT_TRUE(advance_layer_phase(e, 1.5f));
        EXPECT_EQ(e.phase, kPhaseRest) << int(c.type);
        EXPECT_EQ(e.cfg.rest, c.rest_after) << int(c.type);
        // At rest the call returns true only when there is a rest animation to run. With rest 0 it
        // returns false and leaves the timer at 0.
        EXPECT_EQ(advance_layer_phase(e, 0.1f), c.rest_after != 0);
        // The rest clock reads 0.1 and not 1.1, which shows that arrival reset the timer from its
        // progress value.
        EXPECT_FLOAT_EQ(e.timer, c.rest_after != 0 ? 0.1f : 0.0f);
    }

    // A time of 0 divides by 0.001: at rest on the next frame.
    ThemeLayer z;
    z.cfg = element(5, 0, 0, 0, 0);
    // The phase is forced because from_element would put a type 5 element with this short a time
    // at rest at once. The step then adds 0.016 / 0.001 = 16 to the progress, far past 1.
    z.phase = kPhaseEntering;
    advance_layer_phase(z, 0.016f);
    EXPECT_EQ(z.phase, kPhaseRest);
}

// Several codes share a curve, and a code without a curve of its own, such as 99, falls back to
// the one used by code 5: 1 - (1 - t)^5, which is 0.96875 at one half.
TEST(Easing, EveryCode) {
    // At one half the bounce is in its second segment, centred on 1.5 / 2.75. The result is 7.5625
    // * 0.045455^2 + 0.75 = 0.765625. The row at 0.2 covers the first segment, which is plainly
    // 7.5625 * t^2.
    auto bounce_half = 7.5625f * std::pow(0.5f - 1.5f / 2.75f, 2.0f) + 0.75f;
    struct Case {
        AnimType code;
        float t, expected;
    } cases[] = {
        {0, 0.3f, 1},       {12, 0, 1},
        {1, 0.5f, 0.875f},  {3, 0.5f, 0.875f},  {24, 0.5f, 0.875f},
        {2, 0.5f, 0.125f},  {25, 0.5f, 0.125f},
        {4, 0.3f, 0.3f},    {16, 0.3f, 0.3f},   {17, 0.3f, 0.3f}, {18, 0.3f, 0.3f}, {22, 0.3f, 0.3f}, {26, 0.3f, 0.3f},
        {5, 0.5f, 0.96875f}, {8, 0.5f, 0.96875f}, {9, 0.5f, 0.96875f}, {10, 0.5f, 0.96875f}, {15, 0.5f, 0.96875f},
        {21, 0.5f, 0.96875f}, {27, 0.5f, 0.96875f}, {99, 0.5f, 0.96875f},
        {6, 0.5f, bounce_half}, {11, 0.5f, bounce_half}, {20, 0.5f, bounce_half},
        {6, 0.2f, 7.5625f * 0.04f},
        {7, 0, 0},          {7, 1, 1},
        {7, 0.5f, std::exp2(-5.0f) * std::sin((0.5f - 0.075f) * 2 * 3.14159265f / 0.3f) + 1},
        {13, 0.5f, 0.75f},  {14, 0.5f, 0.75f},
        {19, 0, 0},         {19, 0.5f, std::exp2(-5.0f)},
        {23, 0.5f, 0.25f * (2.70158f * -0.5f + 1.70158f) + 1},
        {5, -3, 0},         {2, 7, 1},  // clamped
    };
    // The two clamped rows matter because the polynomials run away outside 0 to 1: code 2 at t = 7
    // would give 343 instead of 1. Code 19 at 0 must be exactly 0, although 2^-10 is not.
    for (const Case& c : cases)
        EXPECT_NEAR(ease_progress(c.t, c.code), c.expected, 1e-5) << "code " << int(c.code) << " t " << c.t;
    // The range runs past the last entrance code, so fallback codes are included. A curve that
    // missed 1 at the end would make the layer jump when it changes from entering to its static
    // place at rest.
    for (int code = 0; code <= 30; ++code) EXPECT_NEAR(ease_progress(1, AnimType(code)), 1.0f, 1e-6) << code;
}

// The offset is what must be added to the static corner to put the layer just outside the screen
// with a gap of 10 pixels. It is in screen pixels, after scaling from the 1024 x 768 stage.
TEST(EntryOffset, EverySideAtSizeFactorsOneAndThree) {
    // 200 x 100 at (512, 384) on 2048 x 1536: 400 x 200 pixels, corner (824, 668).
    ThemeElement e;
    e.x = 512;
    e.y = 384;
    e.w = 200;
    e.h = 100;
    struct Case {
        StartSide start;
        // Size factor for entrances that begin enlarged. It matters only for sides 1 and 3, where
        // the layer's far edge must clear the screen. From the left with factor 3 the corner lands
        // at -10 - 1200 = -1210, so the 1200 pixel width ends at -10.
        float k;
        float dx, dy;
    } cases[] = {
        {0, 1, 0, 0},
        {1, 1, 0, -10 - 668 - 200},      {1, 3, 0, -10 - 668 - 600},
        {2, 1, 0, 1536 + 10 - 668},      {2, 3, 0, 1536 + 10 - 668},
        {3, 1, -10 - 824 - 400, 0},      {3, 3, -10 - 824 - 1200, 0},
        {4, 1, 2048 + 10 - 824, 0},      {4, 3, 2048 + 10 - 824, 0},
        {5, 1, 0, 0},
        {9, 1, 0, 0},
    };
    for (const Case& c : cases) {
        e.start = c.start;
        // Sides 2 and 4 place the near edge 10 pixels past the screen, so the size factor doesn't
        // enter: 1536 + 10 - 668 for both factors. Side 5 gives 0 here because the layer is
        // already centred, and the unknown side 9 gives 0 too.
        auto [dx, dy] = entry_offset(e, 2048, 1536, c.k);
        EXPECT_FLOAT_EQ(dx, c.dx) << int(c.start) << " k " << c.k;
        EXPECT_FLOAT_EQ(dy, c.dy) << int(c.start) << " k " << c.k;
    }
    // Natural pixels keep the size; a top-left origin moves the corner;
    // the centre side points at the screen centre.
    e.start = 3;
    e.natural_pixels = true;
    // The width stays 200 while the centre still scales to 1024, so the static corner is 924 and
    // the offset is -10 - 924 - 200 = -1134.
    EXPECT_FLOAT_EQ(entry_offset(e, 2048, 1536, 1).first, -10 - (1024 - 100) - 200);
    // Natural size must be switched off again, since the next cases expect the width scaled to
    // 400.
    e.natural_pixels = false;
    e.swf_origin_topleft = true;
    e.x = 100;
    e.y = 50;
    // With a top-left origin the corner is simply the scaled point, 100 * 2 = 200, without
    // subtracting half the width.
    EXPECT_FLOAT_EQ(entry_offset(e, 2048, 1536, 1).first, -10 - 200 - 400);
    e.start = 5;
    // The top-left origin is still set. The layer's centre is at 200 + 400 / 2 = 400 across and
    // 100 + 200 / 2 = 200 down, so it must move by 624 and 568 to reach the screen centre (1024,
    // 768).
    auto [cx, cy] = entry_offset(e, 2048, 1536, 1);
    EXPECT_FLOAT_EQ(cx, 1024 - (200 + 200));
    EXPECT_FLOAT_EQ(cy, 768 - (100 + 100));
}

// One expected layer state. The time in at is whatever the phase's timer holds: progress from 0 to
// 1 in the entrance table, seconds in the rest table. Rotation is in radians.
struct Expect {
    int code;
    float at;
    float left, top, scale_x, scale_y, rotation, alpha;
};

// Table values are rounded to five decimals, so the comparison needs tolerances: a hundredth of a
// pixel for positions and 1e-4 for the unitless values and the angle.
void check(const LayerState& s, const Expect& e) {
    SCOPED_TRACE(::testing::Message() << "code " << e.code << " at " << e.at);
    EXPECT_NEAR(s.left, e.left, 1e-2);
    EXPECT_NEAR(s.top, e.top, 1e-2);
    EXPECT_NEAR(s.scale_x, e.scale_x, 1e-4);
    EXPECT_NEAR(s.scale_y, e.scale_y, 1e-4);
    EXPECT_NEAR(s.rotation, e.rotation, 1e-4);
    EXPECT_NEAR(s.alpha, e.alpha, 1e-4);
}

// 200 x 100 at the stage centre of a 1024 x 768 screen, entering from the
// left: static corner (412, 334).
TEST(LayerState, EveryEntranceCodeAtStartMiddleAndEnd) {
    // The slide from the left covers 622 pixels, from -210 to 412, so code 1 at one half is -210 +
    // 622 * 0.875 = 334.25. Codes 0 and 12 slide as well, by a linear and a cubic curve, although
    // ease_progress returns 1 for them. Code 14 starts at -610 because it begins three times as
    // large. Codes 18, 19, 20, 22 and 27 ignore the start side.
    const Expect table[] = {
        {0, 0.0f, -210.00000f, 334.00000f, 1.00000f, 1.00000f, 0.00000f, 1.00000f},
        {0, 0.5f, 101.00000f, 334.00000f, 1.00000f, 1.00000f, 0.00000f, 1.00000f},
        {0, 1.0f, 412.00000f, 334.00000f, 1.00000f, 1.00000f, 0.00000f, 1.00000f},
        {1, 0.0f, -210.00000f, 334.00000f, 1.00000f, 1.00000f, 0.00000f, 1.00000f},
        {1, 0.5f, 334.25000f, 334.00000f, 1.00000f, 1.00000f, 0.00000f, 1.00000f},
        {1, 1.0f, 412.00000f, 334.00000f, 1.00000f, 1.00000f, 0.00000f, 1.00000f},
        {2, 0.0f, -210.00000f, 334.00000f, 1.00000f, 1.00000f, 0.00000f, 1.00000f},
        {2, 0.5f, -132.25000f, 334.00000f, 1.00000f, 1.00000f, 0.00000f, 1.00000f},
        {2, 1.0f, 412.00000f, 334.00000f, 1.00000f, 1.00000f, 0.00000f, 1.00000f},
        {3, 0.0f, -210.00000f, 334.00000f, 1.00000f, 1.00000f, 0.00000f, 1.00000f},
        {3, 0.5f, 334.25000f, 334.00000f, 1.00000f, 1.00000f, 0.00000f, 1.00000f},
        {3, 1.0f, 412.00000f, 334.00000f, 1.00000f, 1.00000f, 0.00000f, 1.00000f},
        {4, 0.0f, -210.00000f, 334.00000f, 1.00000f, 1.00000f, 0.00000f, 1.00000f},
        {4, 0.5f, 101.00000f, 334.00000f, 1.00000f, 1.00000f, 0.00000f, 1.00000f},
        {4, 1.0f, 412.00000f, 334.00000f, 1.00000f, 1.00000f, 0.00000f, 1.00000f},
        {5, 0.0f, -210.00000f, 334.00000f, 1.00000f, 1.00000f, 0.00000f, 0.00000f},
        {5, 0.5f, 392.56250f, 334.00000f, 1.00000f, 1.00000f, 0.00000f, 0.96875f},
        {5, 1.0f, 412.00000f, 334.00000f, 1.00000f, 1.00000f, 0.00000f, 1.00000f},
        {6, 0.0f, -210.00000f, 334.00000f, 1.00000f, 1.00000f, 0.00000f, 1.00000f},
        {6, 0.5f, 266.21875f, 334.00000f, 1.00000f, 1.00000f, 0.00000f, 1.00000f},
        {6, 1.0f, 412.00000f, 334.00000f, 1.00000f, 1.00000f, 0.00000f, 1.00000f},
        {7, 0.0f, -210.00000f, 334.00000f, 1.00000f, 1.00000f, 0.00000f, 1.00000f},
        {7, 0.5f, 421.71875f, 334.00000f, 1.00000f, 1.00000f, 0.00000f, 1.00000f},
        {7, 1.0f, 412.00000f, 334.00000f, 1.00000f, 1.00000f, 0.00000f, 1.00000f},
        {8, 0.0f, -210.00000f, 334.00000f, 0.00000f, 0.00000f, 0.00000f, 0.00000f},
        {8, 0.5f, 392.56250f, 334.00000f, 0.96875f, 0.96875f, 0.00000f, 0.96875f},
        {8, 1.0f, 412.00000f, 334.00000f, 1.00000f, 1.00000f, 0.00000f, 1.00000f},
        {9, 0.0f, -210.00000f, 334.00000f, 0.00000f, 1.00000f, 0.00000f, 0.00000f},
        {9, 0.5f, 392.56250f, 334.00000f, 0.96875f, 1.00000f, 0.00000f, 0.96875f},
        {9, 1.0f, 412.00000f, 334.00000f, 1.00000f, 1.00000f, 0.00000f, 1.00000f},
        {10, 0.0f, -210.00000f, 334.00000f, 1.00000f, 0.00000f, 0.00000f, 0.00000f},
        {10, 0.5f, 392.56250f, 334.00000f, 1.00000f, 0.96875f, 0.00000f, 0.96875f},
        {10, 1.0f, 412.00000f, 334.00000f, 1.00000f, 1.00000f, 0.00000f, 1.00000f},
        {11, 0.0f, -210.00000f, 334.00000f, 0.00000f, 0.00000f, 0.00000f, 0.00000f},
        {11, 0.5f, 266.21875f, 334.00000f, 0.99992f, 0.99992f, 0.00000f, 0.76562f},
        {11, 1.0f, 412.00000f, 334.00000f, 1.00000f, 1.00000f, 0.00000f, 1.00000f},
        {12, 0.0f, -210.00000f, 334.00000f, 1.00000f, 1.00000f, 0.00000f, 1.00000f},
        {12, 0.5f, 334.25000f, 334.00000f, 1.00000f, 1.00000f, 0.00000f, 1.00000f},
        {12, 1.0f, 412.00000f, 334.00000f, 1.00000f, 1.00000f, 0.00000f, 1.00000f},
        {13, 0.0f, -210.00000f, 334.00000f, 0.00000f, 0.00000f, 0.00000f, 0.00000f},
        {13, 0.5f, 256.50000f, 334.00000f, 0.75000f, 0.75000f, 0.00000f, 0.75000f},
        {13, 1.0f, 412.00000f, 334.00000f, 1.00000f, 1.00000f, 0.00000f, 1.00000f},
        {14, 0.0f, -610.00000f, 334.00000f, 3.00000f, 3.00000f, 0.00000f, 0.00000f},
        {14, 0.5f, 156.50000f, 334.00000f, 1.50000f, 1.50000f, 0.00000f, 0.75000f},
        {14, 1.0f, 412.00000f, 334.00000f, 1.00000f, 1.00000f, 0.00000f, 1.00000f},
        {15, 0.0f, 412.00000f, -120.00000f, 1.00000f, 1.00000f, 0.00000f, 0.00000f},
        {15, 0.5f, 412.00000f, 323.41108f, 1.00000f, 1.00000f, 0.00000f, 0.96875f},
        {15, 1.0f, 412.00000f, 334.00000f, 1.00000f, 1.00000f, 0.00000f, 1.00000f},
        {16, 0.0f, 212.00000f, 334.00000f, 1.00000f, 1.00000f, 0.00000f, 0.00000f},
        {16, 0.5f, 312.00000f, 334.00000f, 1.00000f, 1.00000f, 0.00000f, 0.50000f},
        {16, 1.0f, 412.00000f, 334.00000f, 1.00000f, 1.00000f, 0.00000f, 1.00000f},
        {17, 0.0f, 612.00000f, 334.00000f, 1.00000f, 1.00000f, 0.00000f, 0.00000f},
        {17, 0.5f, 512.00000f, 334.00000f, 1.00000f, 1.00000f, 0.00000f, 0.50000f},
        {17, 1.0f, 412.00000f, 334.00000f, 1.00000f, 1.00000f, 0.00000f, 1.00000f},
        {18, 0.0f, 412.00000f, 334.00000f, 1.00000f, 1.00000f, 0.00000f, 0.00000f},
        {18, 0.5f, 412.00000f, 334.00000f, 1.00000f, 1.00000f, 0.00000f, 0.50000f},
        {18, 1.0f, 412.00000f, 334.00000f, 1.00000f, 1.00000f, 0.00000f, 1.00000f},
        {19, 0.0f, 412.00000f, 334.00000f, 0.00000f, 1.00000f, 0.00000f, 0.00000f},
        {19, 0.5f, 412.00000f, 334.00000f, 0.03125f, 1.00000f, 0.00000f, 0.03125f},
        {19, 1.0f, 412.00000f, 334.00000f, 1.00000f, 1.00000f, 0.00000f, 1.00000f},
        {20, 0.0f, 412.00000f, 334.00000f, 1.00000f, 1.00000f, 0.00000f, 1.00000f},
        {20, 0.5f, 412.00000f, 334.00000f, 1.00000f, 1.00000f, 0.00000f, 1.00000f},
        {20, 1.0f, 412.00000f, 334.00000f, 1.00000f, 1.00000f, 0.00000f, 1.00000f},
        {21, 0.0f, -210.00000f, 334.00000f, 1.00000f, 1.00000f, -0.52360f, 0.00000f},
        {21, 0.5f, 392.56250f, 334.00000f, 1.00000f, 1.00000f, -0.00000f, 0.96875f},
        {21, 1.0f, 412.00000f, 334.00000f, 1.00000f, 1.00000f, 0.00000f, 1.00000f},
        {22, 0.0f, 412.00000f, 334.00000f, 1.00000f, 1.00000f, 0.00000f, 0.00000f},
        {22, 0.5f, 412.00000f, 334.00000f, 1.00000f, 1.00000f, 0.00000f, 0.50000f},
        {22, 1.0f, 412.00000f, 334.00000f, 1.00000f, 1.00000f, 0.00000f, 1.00000f},
        {23, 0.0f, -210.00000f, 334.00000f, 0.00000f, 0.00000f, 0.00000f, 0.00000f},
        {23, 0.5f, 466.54784f, 334.00000f, 1.34519f, 1.34519f, 0.00000f, 1.00000f},
        {23, 1.0f, 412.00000f, 334.00000f, 1.00000f, 1.00000f, 0.00000f, 1.00000f},
        {24, 0.0f, -210.00000f, 334.00000f, 0.00000f, 0.00000f, 0.00000f, 0.00000f},
        {24, 0.5f, 334.25000f, 334.00000f, 0.87500f, 0.87500f, 0.00000f, 0.87500f},
        {24, 1.0f, 412.00000f, 334.00000f, 1.00000f, 1.00000f, 0.00000f, 1.00000f},
        {25, 0.0f, -210.00000f, 334.00000f, 1.50000f, 1.50000f, 0.00000f, 0.00000f},
        {25, 0.5f, -132.25000f, 334.00000f, 1.43750f, 1.43750f, 0.00000f, 0.12500f},
        {25, 1.0f, 412.00000f, 334.00000f, 1.00000f, 1.00000f, 0.00000f, 1.00000f},
        {26, 0.0f, -210.00000f, 334.00000f, 1.00000f, 1.00000f, 0.00000f, 1.00000f},
        {26, 0.5f, 101.00000f, 334.00000f, 1.00000f, 1.00000f, 0.00000f, 1.00000f},
        {26, 1.0f, 412.00000f, 334.00000f, 1.00000f, 1.00000f, 0.00000f, 1.00000f},
        {27, 0.0f, 412.00000f, 334.00000f, 1.00000f, 1.00000f, 0.00000f, 1.00000f},
        {27, 0.5f, 412.00000f, 334.00000f, 1.00000f, 1.00000f, 0.00000f, 1.00000f},
        {27, 1.0f, 412.00000f, 334.00000f, 1.00000f, 1.00000f, 0.00000f, 1.00000f},
    };
    for (const Expect& e : table) {
        // A default layer has a 1024 x 768 screen and its point at the stage centre, which the
        // expected corner (412, 334) relies on. Changing those defaults would shift the whole
        // table.
        ThemeLayer l;
        l.cfg.w = 200;
        l.cfg.h = 100;
        l.cfg.start = 3;
        l.cfg.type = AnimType(e.code);
        l.phase = kPhaseEntering;
        // The timer is set directly as progress, so the element's time plays no part. At 1.0 the
        // layer is still entering, because only advance_layer_phase changes the phase, and this
        // shows the entrance itself ends on the static place.
        l.timer = e.at;
        check(compute_layer_state(l), e);
        // The width stays 200 even when the scale is 0 or 3. Scale is reported separately and must
        // not be multiplied into the size as well.
        EXPECT_FLOAT_EQ(compute_layer_state(l).width, 200);
    }
}

TEST(LayerState, EveryRestCodeAtChosenTimes) {
    // Amplitudes of a 1920 x 1080 screen shrink on this 1024 x 768 one.
    const Expect table[] = {
        {0, 0.3f, 412.00000f, 334.00000f, 1.00000f, 1.00000f, 0.00000f, 1.00000f},
        {0, 1.1f, 412.00000f, 334.00000f, 1.00000f, 1.00000f, 0.00000f, 1.00000f},
        {0, 2.7f, 412.00000f, 334.00000f, 1.00000f, 1.00000f, 0.00000f, 1.00000f},
        {1, 0.3f, 410.73192f, 334.00000f, 1.00000f, 1.00000f, 0.00000f, 1.00000f},
        {1, 1.1f, 412.00000f, 334.00000f, 1.00000f, 1.00000f, 0.00000f, 1.00000f},
        {1, 2.7f, 412.00000f, 334.00000f, 1.00000f, 1.00000f, 0.00000f, 1.00000f},
        {2, 0.3f, 412.00000f, 334.00000f, 1.00000f, 1.00000f, 0.94248f, 1.00000f},
        {2, 1.1f, 412.00000f, 334.00000f, 1.00000f, 1.00000f, 3.45575f, 1.00000f},
        {2, 2.7f, 412.00000f, 334.00000f, 1.00000f, 1.00000f, 8.48230f, 1.00000f},
        {3, 0.3f, 412.00000f, 334.00000f, 1.00000f, 1.00000f, 0.47124f, 1.00000f},
        {3, 1.1f, 412.00000f, 334.00000f, 1.00000f, 1.00000f, 1.72788f, 1.00000f},
        {3, 2.7f, 412.00000f, 334.00000f, 1.00000f, 1.00000f, 4.24115f, 1.00000f},
        {4, 0.3f, 412.00000f, 334.00000f, 1.00000f, 1.00000f, 1.88496f, 1.00000f},
        {4, 1.1f, 412.00000f, 334.00000f, 1.00000f, 1.00000f, 6.91150f, 1.00000f},
        {4, 2.7f, 412.00000f, 334.00000f, 1.00000f, 1.00000f, 16.96460f, 1.00000f},
        {5, 0.3f, 412.00000f, 339.41045f, 1.00000f, 1.00000f, 0.00000f, 1.00000f},
        {5, 1.1f, 412.00000f, 328.34228f, 1.00000f, 1.00000f, 0.00000f, 1.00000f},
        {5, 2.7f, 412.00000f, 328.58955f, 1.00000f, 1.00000f, 0.00000f, 1.00000f},
        {6, 0.3f, 416.05784f, 334.00000f, 1.00000f, 1.00000f, 0.00000f, 1.00000f},
        {6, 1.1f, 407.75671f, 334.00000f, 1.00000f, 1.00000f, 0.00000f, 1.00000f},
        {6, 2.7f, 407.94216f, 334.00000f, 1.00000f, 1.00000f, 0.00000f, 1.00000f},
        {7, 0.3f, 412.00000f, 339.41045f, 1.00000f, 1.00000f, 0.00000f, 1.00000f},
        {7, 1.1f, 412.00000f, 328.34228f, 1.00000f, 1.00000f, 0.00000f, 1.00000f},
        {7, 2.7f, 412.00000f, 328.58955f, 1.00000f, 1.00000f, 0.00000f, 1.00000f},
        {8, 0.3f, 415.76183f, 339.14746f, 1.00000f, 1.00000f, 0.00000f, 1.00000f},
        {8, 1.1f, 416.75613f, 333.76177f, 1.00000f, 1.00000f, 0.00000f, 1.00000f},
        {8, 2.7f, 408.23817f, 330.10569f, 1.00000f, 1.00000f, 0.00000f, 1.00000f},
        {9, 0.3f, 412.00000f, 334.00000f, 1.06000f, 1.06000f, 0.00000f, 1.00000f},
        {9, 1.1f, 412.00000f, 334.00000f, 0.97000f, 0.97000f, 0.00000f, 1.00000f},
        {9, 2.7f, 412.00000f, 334.00000f, 1.06000f, 1.06000f, 0.00000f, 1.00000f},
        {10, 0.3f, 412.00000f, 334.00000f, 0.95298f, 0.95298f, 0.00000f, 1.00000f},
        {10, 1.1f, 412.00000f, 334.00000f, 1.07608f, 1.07608f, 0.00000f, 1.00000f},
        {10, 2.7f, 412.00000f, 334.00000f, 1.04702f, 1.04702f, 0.00000f, 1.00000f},
        {11, 0.3f, 412.00000f, 334.00000f, 1.00000f, 1.00000f, 0.15115f, 1.00000f},
        {11, 1.1f, 412.00000f, 334.00000f, 1.00000f, 1.00000f, -0.11219f, 1.00000f},
        {11, 2.7f, 412.00000f, 334.00000f, 1.00000f, 1.00000f, 0.00000f, 1.00000f},
        {12, 0.3f, 412.00000f, 334.00000f, 1.00000f, 1.00000f, 0.12341f, 1.00000f},
        {12, 1.1f, 412.00000f, 334.00000f, 1.00000f, 1.00000f, 0.12341f, 1.00000f},
        {12, 2.7f, 412.00000f, 334.00000f, 1.00000f, 1.00000f, 0.12341f, 1.00000f},
        {13, 0.3f, 412.00000f, 334.00000f, 1.00000f, 0.78787f, 0.00000f, 1.00000f},
        {13, 1.1f, 412.00000f, 334.00000f, 1.00000f, 1.00000f, 0.00000f, 1.00000f},
        {13, 2.7f, 412.00000f, 334.00000f, 1.00000f, 1.00000f, 0.00000f, 1.00000f},
        {14, 0.3f, 227.20000f, 334.00000f, 1.00000f, 1.00000f, 0.00000f, 1.00000f},
        {14, 1.1f, 1081.60000f, 334.00000f, -1.00000f, 1.00000f, 0.00000f, 1.00000f},
        {14, 2.7f, 796.80000f, 334.00000f, 1.00000f, 1.00000f, 0.00000f, 1.00000f},
        {15, 0.3f, 412.00000f, 334.00000f, 0.67232f, 0.67232f, 0.00000f, 1.00000f},
        {15, 1.1f, 412.00000f, 334.00000f, 0.99865f, 0.99865f, 0.00000f, 1.00000f},
        {15, 2.7f, 412.00000f, 334.00000f, 0.99968f, 0.99968f, 0.00000f, 1.00000f},
        {16, 0.3f, 412.00000f, 334.00000f, 0.99200f, 0.99200f, 0.00000f, 1.00000f},
        {16, 1.1f, 412.00000f, 334.00000f, 0.60563f, 0.60563f, 0.00000f, 1.00000f},
        {16, 2.7f, 412.00000f, 334.00000f, 0.48800f, 0.48800f, 0.00000f, 1.00000f},
        {17, 0.3f, 412.00000f, 334.00000f, 1.27214f, 1.27214f, 0.00000f, 1.00000f},
        {17, 1.1f, 412.00000f, 334.00000f, 1.29970f, 1.29970f, 0.00000f, 1.00000f},
        {17, 2.7f, 412.00000f, 334.00000f, 1.32406f, 1.32406f, 0.00000f, 1.00000f},
        {18, 0.3f, 465.14472f, 425.26343f, 1.00000f, 1.00000f, 0.00000f, 1.00000f},
        {18, 1.1f, 580.06355f, 521.87500f, 1.00000f, 1.00000f, 0.00000f, 1.00000f},
        {18, 2.7f, 428.92787f, 575.05698f, 1.00000f, 1.00000f, 0.00000f, 1.00000f},
        {19, 0.3f, 1010.40000f, -276.48000f, 1.00000f, 1.00000f, 1.88496f, 1.00000f},
        {19, 1.1f, 440.80000f, -92.16000f, 1.00000f, 1.00000f, 6.91150f, 1.00000f},
        {19, 2.7f, 725.60000f, 46.08000f, 1.00000f, 1.00000f, 16.96460f, 1.00000f},
    };
    for (const Expect& e : table) {
        ThemeLayer l;
        l.cfg.w = 200;
        l.cfg.h = 100;
        // Some rest codes take their period from the element's time. With time 1, rest 14 crosses
        // from -200 to 1224 in one second, so 0.3 gives -200 + 1424 * 0.3 = 227.2. At 1.1 it is on
        // the mirrored way back, at 1224 - 142.4 = 1081.6.
        l.cfg.time = 1;
        l.cfg.rest = RestType(e.code);
        l.phase = kPhaseRest;
        l.timer = e.at;
        check(compute_layer_state(l), e);
    }
}

TEST(LayerState, DelayRotationAlphaAndPlacement) {
    ThemeLayer l = ThemeLayer::from_element(element(5, 0, 0, 1, 2), 1024, 768);
    // The alpha is set above 0 so that the zero seen during the delay must come from the phase.
    // The size is still computed while the layer waits, and only alpha and scales hide it.
    l.cfg.alpha = 0.5f;
    LayerState s = compute_layer_state(l);
    EXPECT_EQ(s.alpha, 0);
    EXPECT_EQ(s.scale_x, 0);
    EXPECT_EQ(s.scale_y, 0);
    EXPECT_FLOAT_EQ(s.width, 1024);

    // Element alpha multiplies the entrance and is the rest alpha.
    l.phase = kPhaseEntering;
    // Progress 1 makes the entrance's own alpha 1, leaving just the element's 0.5 as the factor.
    l.timer = 1;
    EXPECT_FLOAT_EQ(compute_layer_state(l).alpha, 0.5f);
    l.phase = kPhaseRest;
    EXPECT_FLOAT_EQ(compute_layer_state(l).alpha, 0.5f);

    // Linear from the left with r 720 turns twice while sliding; at rest r
    // reduced modulo 360 is 0.
    ThemeLayer spin;
    spin.cfg = element(4, 0, 3, 1, 0);
    // Both angles are set by hand because this layer doesn't go through from_element. The entrance
    // reads r_raw, which keeps full turns, and rest reads r. Using r for both would lose the spin,
    // since 720 reduces to 0.
    spin.cfg.r_raw = 720;
    spin.cfg.r = 0;
    spin.phase = kPhaseEntering;
    spin.timer = 0.5f;
    // Half way through a linear entrance the angle is 720 * 0.5 = 360 degrees, about 6.283
    // radians.
    EXPECT_NEAR(compute_layer_state(spin).rotation, 720 * kDegToRad * 0.5f, 1e-4);
    spin.phase = kPhaseRest;
    EXPECT_FLOAT_EQ(compute_layer_state(spin).rotation, 0);

    // Natural pixels keep their size on any screen; the centre scales.
    ThemeLayer n;
    n.cfg.natural_pixels = true;
    n.cfg.w = 300;
    n.cfg.h = 100;
    n.cfg.x = 512;
    n.cfg.y = 384;
    n.screen_w = 1920;
    n.screen_h = 1080;
    s = compute_layer_state(n);
    EXPECT_FLOAT_EQ(s.width, 300);
    // The point scales with the screen, 512 * 1920 / 1024 = 960, but half of the unscaled width is
    // subtracted, which gives 810. The vertical axis works the same way with 384 * 1080 / 768 =
    // 540.
    EXPECT_FLOAT_EQ(s.left, 960 - 150);
    EXPECT_FLOAT_EQ(s.top, 540 - 50);

    // A top-left origin places the corner at the point.
    ThemeLayer tl;
    tl.cfg.swf_origin_topleft = true;
    tl.cfg.x = 10;
    tl.cfg.y = 20;
    tl.screen_w = 2048;
    tl.screen_h = 1536;
    s = compute_layer_state(tl);
    // Both axes scale by 2 here, so (10, 20) becomes (20, 40), and the default width of 1024
    // becomes 2048.
    EXPECT_FLOAT_EQ(s.left, 20);
    EXPECT_FLOAT_EQ(s.top, 40);
    EXPECT_FLOAT_EQ(s.width, 2048);
}

TEST(LayerState, RestAmplitudesFollowTheScreenAndPeriodsHaveFloors) {
    // Returns how far rest 5 moves the layer from its static place at the peak of its sine, which
    // is the amplitude in pixels for that screen.
    auto peak = [](float sw, float sh) {
        ThemeLayer l;
        l.cfg.rest = 5;
        l.phase = kPhaseRest;
        l.timer = 0.375f;  // a quarter of the 1.5 s period
        l.screen_w = sw;
        l.screen_h = sh;
        // Subtracting the static corner removes the effect of screen size on placement, so the
        // results for different screens can be compared directly.
        const Rect r = static_rect(l);
        return compute_layer_state(l).top - r.top;
    };
    // The amplitude is capped at its 1920 x 1080 value: a screen twice as large still gets 8
    // pixels, while one half as large gets 4.
    EXPECT_NEAR(peak(3840, 2160), 8, 1e-3);
    EXPECT_NEAR(peak(960, 540), 4, 1e-3);

    // Rest 14 with time 0.05 runs with a period of 0.1 s: the second pass
    // (odd) is mirrored.
    ThemeLayer chase;
    chase.cfg.rest = 14;
    chase.cfg.time = 0.05f;
    chase.phase = kPhaseRest;
    // With the period held at 0.1 seconds, 0.15 / 0.1 = 1.5, so the layer is half way through pass
    // 1, counting from 0.
    chase.timer = 0.15f;
    EXPECT_FLOAT_EQ(compute_layer_state(chase).scale_x, -1);
    // Rest 19 with time 0 uses 0.5 s: one pass takes 1 s.
    ThemeLayer drift;
    drift.cfg.rest = 19;
    drift.cfg.w = 100;
    drift.phase = kPhaseRest;
    drift.timer = 0.5f;
    // The layer drifts from just beyond the right edge, at 1024 + 100, to -100, a distance of 1024
    // + 2 * 100. Half of the one second pass puts it at 1124 - 612 = 512.
    EXPECT_NEAR(compute_layer_state(drift).left, 1024 + 100 - (1024 + 200) * 0.5f, 1e-3);
    // Rest 18: at the top of the first arc the layer is at its static place.
    ThemeLayer ball;
    ball.cfg.rest = 18;
    ball.cfg.w = 100;
    ball.cfg.h = 100;
    ball.cfg.time = 3.5f;
    ball.phase = kPhaseRest;
    // This moment is the top of the first arc for a time of 3.5 seconds, so the two values belong
    // together and changing one requires a new value for the other.
    ball.timer = 2.2f;
    const LayerState b = compute_layer_state(ball);
    // Only the height is compared, because rest 18 also moves sideways, as its rows in the rest
    // table show.
    EXPECT_NEAR(b.top, static_rect(ball).top, 1e-3);
}

}  // namespace
}  // namespace vlm_theme
