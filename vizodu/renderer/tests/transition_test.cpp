#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "vizodu/renderer/transition.h"

using namespace vlm_renderer;
using std::chrono::nanoseconds;
using std::chrono::system_clock;

namespace {

// A seed and a wall clock whose sub-second part lands on pool index
// `want`. With the clock in 100-nanosecond steps, h mod 4 depends on the
// seed alone, so each seed reaches three of the twelve entries.
struct Draw {
    uint32_t seed;
    Transition::WallClock clock;
};
Draw draw_for(uint32_t want, uint32_t first_seed) {
    for (uint32_t seed = first_seed;; ++seed)
        for (uint32_t nanos = 0; nanos < 100 * 64; nanos += 100)
            if (Transition::pool_index(seed, nanos) == want)
                return {seed, [nanos] {
                            return system_clock::time_point(std::chrono::seconds(1'700'000'000) + nanoseconds(nanos));
                        }};
}

}  // namespace

TEST(TransitionRandom, PicksFromThePoolAndNeverThePreviousKind) {
    struct Case {
        uint32_t index;
        TransitionKind previous;
        TransitionKind want;
    };
    const Case cases[] = {
        {0, TransitionKind::FlashDissolve, TransitionKind::ZoomFade},
        {0, TransitionKind::ZoomFade, TransitionKind::WipeHorizontal},  // previous 0: the wheel's idle value
        {2, TransitionKind::CrossZoom, TransitionKind::PixelateDissolve},
        {2, TransitionKind::PixelateDissolve, TransitionKind::CrossZoom},
        {6, TransitionKind::IrisCircular, TransitionKind::DirectionalBlurWipe},
        {11, TransitionKind::FlashDissolve, TransitionKind::Curtain},
        {11, TransitionKind::Curtain, TransitionKind::ZoomFade},  // wraps from the last entry to the first
    };
    for (const Case& c : cases) {
        for (uint32_t first_seed : {0u, 77u}) {
            const Draw d = draw_for(c.index, first_seed);
            SCOPED_TRACE(::testing::Message() << "index " << c.index << " seed " << d.seed);
            Transition t = Transition::random(d.seed, c.previous, 1.1f, 3, d.clock);
            EXPECT_EQ(t.kind, c.want);
            EXPECT_EQ(t.progress, 0.0f);
            EXPECT_EQ(t.duration, 1.1f);
            EXPECT_EQ(t.grace_frames, 3);
        }
    }
    // Whatever the clock says, FlashDissolve and IrisCircular never come up.
    for (uint32_t seed = 0; seed < 200; ++seed) {
        const auto kind = Transition::random(seed, TransitionKind::ZoomFade, 1.1f, 0).kind;
        EXPECT_NE(kind, TransitionKind::FlashDissolve);
        EXPECT_NE(kind, TransitionKind::IrisCircular);
        EXPECT_NE(kind, TransitionKind::ZoomFade);
    }
}

TEST(TransitionRandom, ClockCountsHundredsOfNanosecondsAndZeroBefore1970) {
    const auto at = [](int64_t ns) { return system_clock::time_point(nanoseconds(ns)); };
    EXPECT_EQ(Transition::clock_nanos(at(5'001'234'567)), 1'234'500u);
    EXPECT_EQ(Transition::clock_nanos(at(999'999'999)), 999'999'900u);
    EXPECT_EQ(Transition::clock_nanos(at(-1'500'000'000)), 0u);
    // h = seed x 0x9E3779B1 + nanos x 0x85EBCA77 (wrapping), mod 12.
    EXPECT_EQ(Transition::pool_index(1, 0), 0x9E3779B1u % 12);
    EXPECT_EQ(Transition::pool_index(3, 100), (3u * 0x9E3779B1u + 100u * 0x85EBCA77u) % 12);
}

TEST(TransitionAdvance, ReachesExactlyOneOnTheEleventhTenthOfASecond) {
    Transition t;
    t.duration = 1.1f;
    for (int call = 1; call <= 10; ++call) {
        EXPECT_FALSE(t.advance(0.1f)) << call;
        EXPECT_LT(t.progress, 1.0f);
    }
    EXPECT_NEAR(t.progress, 10.0f / 11.0f, 1e-5f);
    EXPECT_TRUE(t.advance(0.1f));
    EXPECT_EQ(t.progress, 1.0f);
    EXPECT_FALSE(t.advance(0.1f));
    EXPECT_EQ(t.progress, 1.0f);
}

TEST(TransitionAdvance, GraceFramesHoldProgressAtZero) {
    Transition t;
    t.duration = 1.0f;
    t.grace_frames = 2;
    EXPECT_FALSE(t.advance(0.5f));
    EXPECT_EQ(t.grace_frames, 1);
    EXPECT_FALSE(t.advance(0.5f));
    EXPECT_EQ(t.grace_frames, 0);
    EXPECT_EQ(t.progress, 0.0f);
    EXPECT_FALSE(t.advance(0.5f));
    EXPECT_FLOAT_EQ(t.progress, 0.5f);
}

TEST(TransitionAdvance, ProgressNeverBecomesNonFinite) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        float duration, dt;
    };
    // A zero duration ends on the first call whatever dt is; so do a broken
    // duration and a step that is not a number.
    for (Case c : {Case{0.0f, 0.0f}, Case{0.0f, 0.016f}, Case{0.0f, nan}, Case{-1.0f, 0.1f}, Case{nan, 0.1f},
                   Case{1.1f, nan}, Case{1.1f, std::numeric_limits<float>::infinity()}}) {
        SCOPED_TRACE(::testing::Message() << "duration " << c.duration << " dt " << c.dt);
        Transition t;
        t.duration = c.duration;
        EXPECT_TRUE(t.advance(c.dt));
        EXPECT_EQ(t.progress, 1.0f);
        EXPECT_FALSE(t.advance(c.dt));
    }
    // The grace frames still come first.
    Transition t;
    t.duration = 0.0f;
    t.grace_frames = 1;
    EXPECT_FALSE(t.advance(0.0f));
    EXPECT_EQ(t.progress, 0.0f);
    EXPECT_TRUE(t.advance(0.0f));
}

TEST(TransitionKindNames, CodesAboveThirteenAreCurtain) {
    EXPECT_EQ(transition_kind_name(0), "ZoomFade");
    EXPECT_EQ(transition_kind_name(5), "CrossZoom");
    EXPECT_EQ(transition_kind_name(13), "Curtain");
    EXPECT_EQ(transition_kind_name(99), "Curtain");
}
