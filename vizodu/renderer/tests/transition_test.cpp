#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "vizodu/renderer/crt_transition.h"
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

// The bands that draw one picture alone must hold only pixels where the
// formula shows that picture alone, and together cover the screen in order.
TEST(TransitionBands, OnePictureAloneOnlyWhereTheFormulaShowsIt) {
    using P = TransitionPart;
    // Whether the formula at pixel centre (u, v), top left (0, 0), shows the
    // snapshot alone (From), the live frame alone (To) or both (Whole).
    auto formula = [](TransitionKind kind, float e, float u, float v) {
        switch (kind) {
        case TransitionKind::DirectionalBlurWipe: {
            const float m = std::clamp((u - (e - 0.25f)) / 0.25f, 0.0f, 1.0f);
            return m == 1.0f ? P::From : m == 0.0f ? P::To : P::Whole;
        }
        case TransitionKind::SlideHorizontal: return u - e >= 0.0f && u - e <= 1.0f ? P::From : P::To;
        case TransitionKind::SlideVertical: return v - e >= 0.0f && v - e <= 1.0f ? P::From : P::To;
        default: {
            const float fy = v + (v < 0.5f ? -e : e);
            return fy >= 0.0f && fy <= 1.0f ? P::From : P::To;
        }
        }
    };
    for (TransitionKind kind : {TransitionKind::DirectionalBlurWipe, TransitionKind::SlideHorizontal,
                                TransitionKind::SlideVertical, TransitionKind::SplitHorizontal})
        for (float p : {0.0f, 0.1f, 0.37f, 0.5f, 0.8f, 0.93f, 1.0f})
            for (auto [w, h] : {std::pair{1920u, 1080u}, {7u, 5u}, {1u, 1u}}) {
                SCOPED_TRACE(::testing::Message() << transition_kind_name(uint32_t(kind)) << " at " << p << " on "
                                                  << w << "x" << h);
                const TransitionBands b = transition_bands(uint32_t(kind), p, w, h);
                const float e = p * p * (3.0f - 2.0f * p);
                const uint32_t n = b.rows ? h : w;
                uint32_t next = 0;
                for (const TransitionBand& band : b.bands) {
                    ASSERT_EQ(band.start, next);
                    ASSERT_LT(band.start, band.end);
                    next = band.end;
                    if (band.part == P::Whole) continue;
                    for (uint32_t i = band.start; i < band.end; ++i) {
                        const float c = (float(i) + 0.5f) / float(n);
                        ASSERT_EQ(formula(kind, e, b.rows ? 0.5f : c, b.rows ? c : 0.5f), band.part) << i;
                    }
                }
                EXPECT_EQ(next, n);
            }
    // Mid-way on a full screen the slide reads one picture on all but five columns.
    const TransitionBands slide = transition_bands(uint32_t(TransitionKind::SlideHorizontal), 0.5f, 1920, 1080);
    ASSERT_EQ(slide.bands.size(), 3u);
    EXPECT_EQ(slide.bands[0].part, P::To);
    EXPECT_EQ(slide.bands[1].end - slide.bands[1].start, 5u);
    EXPECT_EQ(slide.bands[2].part, P::From);
    // The other kinds, and a progress that is not a number, are drawn whole.
    for (auto [kind, p] : {std::pair{uint32_t(TransitionKind::ZoomFade), 0.5f}, {99u, 0.5f},
                           {uint32_t(TransitionKind::SlideHorizontal), std::numeric_limits<float>::quiet_NaN()}}) {
        const TransitionBands whole = transition_bands(kind, p, 320, 200);
        ASSERT_EQ(whole.bands.size(), 1u) << kind;
        EXPECT_EQ(whole.bands[0].part, P::Whole);
        EXPECT_EQ(whole.bands[0].end, 320u);
    }
}

// Under the CRT effect the screen is split into tiles by what they read: the
// rectangles of the parts cover the screen once, the snapshot's and the live
// frame's tiles lie on their own sides of the edge, and only a narrow strip
// pays for the blend.
TEST(CrtTransitionPlan, TilesGoToOnePictureOnlyAwayFromTheEdge) {
    const CrtUniforms crt = crt_uniforms(CrtSettings{}, 1920, 1080);
    CrtUniforms flat = crt;
    flat.flat_mode = 1;
    auto count = [](const CrtTransitionPlan& plan, CrtTilePart part) {
        return std::count(plan.tiles.begin(), plan.tiles.end(), part);
    };
    for (const CrtUniforms& k : {crt, flat})
        for (auto [w, h] : {std::pair{1920u, 1080u}, {1000u, 333u}, {1u, 1u}})
            for (uint32_t kind = 0; kind < kTransitionKindCount; ++kind)
                for (float p : {0.0f, 0.3f, 0.5f, 0.8f, 1.0f}) {
                    SCOPED_TRACE(::testing::Message() << transition_kind_name(kind) << " at " << p << " on " << w
                                                      << "x" << h);
                    const CrtTransitionPlan plan = plan_crt_transition(kind, p, k, w, h);
                    // Each rectangle is whole tiles of its part; together they
                    // take every tile once and reach the screen's edges.
                    std::vector<int> covered(plan.tiles.size(), 0);
                    for (CrtTilePart part : {CrtTilePart::From, CrtTilePart::To, CrtTilePart::Black, CrtTilePart::Blend})
                        for (const PixelRect& r : plan.rects_of(part)) {
                            ASSERT_EQ(r.x % CrtTransitionPlan::kTile, 0u);
                            ASSERT_EQ(r.y % CrtTransitionPlan::kTile, 0u);
                            ASSERT_TRUE(r.x + r.w == int(w) || r.w % CrtTransitionPlan::kTile == 0);
                            ASSERT_TRUE(r.y + r.h == int(h) || r.h % CrtTransitionPlan::kTile == 0);
                            ASSERT_LE(r.x + r.w, int(w));
                            ASSERT_LE(r.y + r.h, int(h));
                            for (int y = r.y; y < r.y + r.h; y += CrtTransitionPlan::kTile)
                                for (int x = r.x; x < r.x + r.w; x += CrtTransitionPlan::kTile) {
                                    const uint32_t c = uint32_t(x) / CrtTransitionPlan::kTile,
                                                   row = uint32_t(y) / CrtTransitionPlan::kTile;
                                    ASSERT_EQ(plan.at(c, row), part);
                                    ++covered[size_t(row) * plan.cols + c];
                                }
                        }
                    ASSERT_EQ(std::count(covered.begin(), covered.end(), 1), std::ptrdiff_t(covered.size()));
                }
    // A wipe halfway: the live frame on the left, the snapshot on the right,
    // a strip of blend between them.
    const CrtTransitionPlan wipe = plan_crt_transition(uint32_t(TransitionKind::WipeHorizontal), 0.5f, crt, 1920, 1080);
    for (uint32_t r = 0; r < wipe.rows; ++r) {
        EXPECT_EQ(wipe.at(0, r), CrtTilePart::To);
        EXPECT_EQ(wipe.at(wipe.cols - 1, r), CrtTilePart::From);
    }
    EXPECT_LT(count(wipe, CrtTilePart::Blend), std::ptrdiff_t(wipe.tiles.size() / 5));
    // The iris closing: black in the middle, the snapshot in the corners.
    const CrtTransitionPlan iris = plan_crt_transition(uint32_t(TransitionKind::IrisCircular), 0.3f, crt, 1920, 1080);
    EXPECT_EQ(iris.at(iris.cols / 2, iris.rows / 2), CrtTilePart::Black);
    EXPECT_EQ(iris.at(0, 0), CrtTilePart::From);
    // Kinds that move or mix the pictures everywhere, and a progress that is
    // not a number, blend the whole screen.
    for (auto [kind, p] : {std::pair{uint32_t(TransitionKind::ZoomFade), 0.5f},
                           {uint32_t(TransitionKind::SlideHorizontal), 0.5f},
                           {uint32_t(TransitionKind::LuminanceDissolve), 0.5f},
                           {uint32_t(TransitionKind::WipeHorizontal), std::numeric_limits<float>::quiet_NaN()}})
        EXPECT_TRUE(plan_crt_transition(kind, p, crt, 1920, 1080).all(CrtTilePart::Blend)) << kind;
}

// The luminance dissolve keeps the snapshot where it is dark and shows the
// live frame where it was bright once the ease has passed them: a snapshot
// black on the left, white on the right and grey between.
TEST(CrtTransitionPlan, TheLuminanceDissolveFollowsTheSnapshotsDarkness) {
    const uint32_t w = 640, h = 320;
    std::vector<uint8_t> px(size_t(w) * h * 4, 255);
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x)
            for (int c = 0; c < 3; ++c) px[(size_t(y) * w + x) * 4 + c] = x < 200 ? 0 : x >= 440 ? 255 : 128;
    const TileLuma luma = tile_luma(px, w, h);
    ASSERT_EQ(luma.lo.size(), size_t(luma.cols) * luma.rows);
    EXPECT_FLOAT_EQ(luma.hi[0], 0.0f);
    EXPECT_NEAR(luma.lo[luma.cols - 1], 1.0f, 1e-6);
    const uint32_t kind = uint32_t(TransitionKind::LuminanceDissolve);
    for (CrtUniforms crt : {crt_uniforms(CrtSettings{}, w, h), crt_uniforms(CrtSettings{.flat_mode = true}, w, h)}) {
        const CrtTransitionPlan plan = plan_crt_transition(kind, 0.5f, crt, w, h, &luma);
        for (uint32_t r = 0; r < plan.rows; ++r) {
            EXPECT_EQ(plan.at(2, r), CrtTilePart::From);  // black: the snapshot until the very end
            EXPECT_EQ(plan.at(10, r), CrtTilePart::Blend);  // grey, at the ease's edge
            EXPECT_EQ(plan.at(plan.cols - 2, r), CrtTilePart::To);  // white: the live frame early on
        }
        // A tile reading across the black's edge mixes; so does everything
        // at the end, where even black gives way.
        EXPECT_EQ(plan.at(6, 5), CrtTilePart::Blend);
        EXPECT_EQ(plan_crt_transition(kind, 1.0f, crt, w, h, &luma).at(2, 5), CrtTilePart::Blend);
        EXPECT_EQ(plan_crt_transition(kind, 0.0f, crt, w, h, &luma).at(10, 5), CrtTilePart::From);
        // Darkness of another size, or none read, tells nothing.
        EXPECT_TRUE(plan_crt_transition(kind, 0.5f, crt, w / 2, h, &luma).all(CrtTilePart::Blend));
        EXPECT_TRUE(plan_crt_transition(kind, 0.5f, crt, w, h, nullptr).all(CrtTilePart::Blend));
    }
}
