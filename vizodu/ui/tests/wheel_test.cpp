// The wheel's motion, layouts and entrance animation, without a window.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <set>

#include "vizodu/ui/wheel.h"

using namespace vlm_ui;

namespace {

constexpr float kInf = std::numeric_limits<float>::infinity();

Wheel wheel_of(std::size_t n) {
    std::vector<WheelItem> items;
    for (std::size_t i = 0; i < n; ++i) items.push_back(WheelItem::for_system("S" + std::to_string(i)));
    return Wheel(std::move(items));
}

// Runs 60 Hz updates until the wheel rests; the number of updates that
// reported `settled`.
int run_until_rest(Wheel& w, int max_updates = 600) {
    int settled = 0;
    for (int i = 0; i < max_updates && w.moving; ++i) {
        w.update(1.0f / 60.0f);
        settled += w.settled;
    }
    return settled;
}

std::vector<std::uint64_t> items_of(const std::vector<WheelSlot>& slots, std::size_t max = SIZE_MAX) {
    std::vector<std::uint64_t> out;
    for (const auto& s : slots)
        if (out.size() < max) out.push_back(s.item);
    return out;
}

const WheelSlot& centre_of(const std::vector<WheelSlot>& slots) {
    for (const auto& s : slots)
        if (s.is_center) return s;
    ADD_FAILURE() << "no centre slot";
    return slots.front();
}

}  // namespace

TEST(WheelMotion, HoldReachesFullSpeedAndFollowsOnlyForward) {
    Wheel w = wheel_of(20);
    w.set_hold(1.0f);
    EXPECT_EQ(w.selected, 1u);  // the press moves at once, with a step's push
    EXPECT_FLOAT_EQ(w.velocity, 8.0f);
    EXPECT_TRUE(w.moving);
    // Shorter than the repeat delay, a press is that one step.
    for (int i = 0; i < 9; ++i) {
        w.update(0.05f);
        EXPECT_EQ(w.selected, 1u) << i;
        EXPECT_EQ(w.hold, 1.0f);
    }
    w.update(0.05f);  // the delay has passed: the wheel runs
    w.update(0.05f);
    w.update(0.05f);
    EXPECT_FLOAT_EQ(w.velocity, 12.0f);  // full speed 0.15 s later at the most
    w.update(0.05f);
    EXPECT_FLOAT_EQ(w.velocity, 12.0f);  // and no faster
    EXPECT_GE(w.selected, 2u);

    // A press let go within the delay: one entry, and the wheel rests there.
    for (float held : {0.12f, 0.15f, 0.2f, 0.3f, 0.45f}) {
        Wheel tap = wheel_of(20);
        tap.set_hold(1.0f);
        for (float t = 0; t < held; t += 1.0f / 60.0f) tap.update(1.0f / 60.0f);
        tap.set_hold(0.0f);
        run_until_rest(tap);
        EXPECT_EQ(tap.selected, 1u) << held;
        EXPECT_FLOAT_EQ(tap.position, 1.0f) << held;
    }

    // Small wheels held for long, either way: each change is one entry in
    // the held direction, also across the wrap between n - 1 and 0, and
    // once the wheel runs the selection is the entry the picture shows.
    // Two entries are half a wheel apart either way round: the hold still
    // takes the selection along.
    for (std::size_t n : {2u, 3u, 4u, 5u}) {
        for (float dir : {1.0f, -1.0f}) {
            SCOPED_TRACE(testing::Message() << "n=" << n << " dir=" << dir);
            Wheel small = wheel_of(n);
            small.set_hold(dir);
            std::uint64_t last = small.selected;
            EXPECT_EQ(last, dir > 0 ? 1u : n - 1);
            int changes = 0, wraps = 0;
            for (int i = 0; i < 120; ++i) {
                small.update(1.0f / 60.0f);
                if (small.selected != last) {
                    EXPECT_EQ(small.selected, dir > 0 ? (last + 1) % n : (last + n - 1) % n) << "update " << i;
                    ++changes;
                    wraps += small.selected == (dir > 0 ? 0u : n - 1);
                    last = small.selected;
                }
                EXPECT_GE(small.position, 0.0f);
                EXPECT_LT(small.position, static_cast<float>(n));
                if (i >= 30) {
                    EXPECT_EQ(small.selected, static_cast<std::uint64_t>(std::round(small.position)) % n) << "update " << i;
                }
            }
            EXPECT_GE(changes, 15);
            EXPECT_GE(wraps, 3);
        }
    }
}

TEST(WheelMotion, ReversalResetsSpeedAndAPressAfterAReleaseKeepsIt) {
    Wheel w = wheel_of(20);
    w.set_hold(1.0f);
    for (int i = 0; i < 3; ++i) w.update(0.05f);
    auto sel = w.selected;
    w.set_hold(-1.0f);  // reversed without a release: no extra step, speed gone
    EXPECT_EQ(w.velocity, 0.0f);
    EXPECT_EQ(w.selected, sel);

    Wheel r = wheel_of(20);
    r.set_hold(1.0f);
    for (int i = 0; i < 3; ++i) r.update(0.05f);
    r.set_hold(0.0f);
    EXPECT_TRUE(r.moving);  // the release only ends the hold
    float residual = r.velocity;
    sel = r.selected;
    r.set_hold(1.0f);
    EXPECT_GT(r.velocity, residual);  // the step's push adds to what was left
    EXPECT_EQ(r.selected, (sel + 1) % 20);
}

TEST(WheelMotion, StepPushes) {
    const struct {
        std::size_t n;
        std::uint64_t selected;
        float position;
        float velocity;
        bool forward;
        float expected_velocity;
        std::uint64_t expected_selected;
    } cases[] = {
        {20, 0, 0.0f, 0.0f, true, 8.0f, 1},       // from rest: 8 x a distance of 1
        {20, 0, 1.5f, 0.0f, true, 0.5f, 1},       // target behind the position: the minimum
        {20, 0, 0.0f, 12.0f, true, 18.0f, 1},     // pushes add up to 18 at most
        {20, 0, 0.0f, -5.0f, true, 8.0f, 1},      // a backward speed is dropped first
        {20, 0, 0.0f, 0.0f, false, -8.0f, 19},    // across the wrap
        {20, 19, 18.5f, 0.0f, false, -4.0f, 18},  // backward takes the absolute distance
        {20, 0, 0.0f, -17.0f, false, -18.0f, 19},
    };
    for (const auto& c : cases) {
        Wheel w = wheel_of(c.n);
        w.selected = c.selected;
        w.position = c.position;
        w.velocity = c.velocity;
        if (c.forward) w.step_forward();
        else w.step_backward();
        EXPECT_FLOAT_EQ(w.velocity, c.expected_velocity) << c.selected << " " << c.position;
        EXPECT_EQ(w.selected, c.expected_selected);
        EXPECT_TRUE(w.moving);
    }

    Wheel w = wheel_of(20);
    w.step_forward();
    w.step_forward();
    w.step_forward();
    EXPECT_FLOAT_EQ(w.velocity, 18.0f);
    w.update(0.001f);
    EXPECT_LE(w.velocity, 12.0f);  // the next update clamps it

    Wheel empty = wheel_of(0);
    empty.step_forward();
    empty.step_backward();
    empty.update(0.016f);
    EXPECT_FALSE(empty.moving);
    EXPECT_EQ(empty.selected, 0u);
}

TEST(WheelMotion, SpringsToTheSelectionAndSettlesForOneUpdate) {
    for (bool forward : {true, false}) {
        Wheel w = wheel_of(30);
        for (int i = 0; i < 4; ++i) forward ? w.step_forward() : w.step_backward();
        EXPECT_EQ(run_until_rest(w), 1);
        EXPECT_FALSE(w.moving);
        EXPECT_EQ(w.position, static_cast<float>(w.selected));
        EXPECT_EQ(w.velocity, 0.0f);
        EXPECT_EQ(w.selected, forward ? 4u : 26u);
        w.update(1.0f / 60.0f);
        EXPECT_FALSE(w.settled);
    }

    // Released after holding: it eases back onto the selection.
    Wheel held = wheel_of(30);
    held.set_hold(1.0f);
    for (int i = 0; i < 20; ++i) held.update(1.0f / 60.0f);
    held.set_hold(0.0f);
    EXPECT_EQ(run_until_rest(held), 1);
    EXPECT_EQ(held.position, static_cast<float>(held.selected));
}

TEST(WheelMotion, HaltJumpAndFrameTimeCap) {
    Wheel w = wheel_of(10);
    w.step_forward();
    w.update(0.016f);
    w.halt();
    EXPECT_EQ(w.velocity, 0.0f);
    EXPECT_EQ(w.hold, 0.0f);
    EXPECT_EQ(w.position, 1.0f);
    EXPECT_TRUE(w.moving);
    w.update(0.016f);
    EXPECT_TRUE(w.settled);
    EXPECT_FALSE(w.moving);

    w.set_hold(1.0f);
    w.update(0.05f);
    w.jump_to(7);
    EXPECT_EQ(w.selected, 7u);
    EXPECT_EQ(w.position, 7.0f);
    EXPECT_EQ(w.velocity, 0.0f);
    EXPECT_EQ(w.hold, 0.0f);
    EXPECT_FALSE(w.moving);
    EXPECT_FALSE(w.settled);
    w.update(0.016f);
    EXPECT_EQ(w.position, 7.0f);  // at rest: nothing moves
    EXPECT_FALSE(w.settled);

    Wheel slow = wheel_of(10), capped = wheel_of(10);
    for (Wheel* x : {&slow, &capped}) {
        x->step_forward();
        x->start_entrance(EntranceVariant::Bounce);
    }
    slow.update(0.5f);
    capped.update(0.05f);
    EXPECT_EQ(slow.position, capped.position);
    EXPECT_EQ(slow.velocity, capped.velocity);
    EXPECT_FLOAT_EQ(slow.entrance_time, 0.05f);

    Wheel e = wheel_of(3);
    e.start_entrance(EntranceVariant::Wobble);
    for (int i = 0; i < 6; ++i) e.update(0.05f);
    EXPECT_TRUE(e.entrance_running());
    e.update(0.05f);
    e.update(0.05f);
    EXPECT_FALSE(e.entrance_running());
    EXPECT_EQ(e.entrance_time, kInf);
}

TEST(WheelLayout, ArcSlots) {
    Wheel w = wheel_of(20);
    const auto slots = w.layout_normal(1000.0f, 800.0f);
    ASSERT_EQ(slots.size(), 13u);
    // Back to front: the four smallest (0.45) by y, the selection last.
    EXPECT_EQ(items_of(slots, 4),
              (std::vector<std::uint64_t>{15, 14, 6, 5}));
    const auto& c = slots.back();
    EXPECT_TRUE(c.is_center);
    EXPECT_EQ(c.item, 0u);
    EXPECT_FLOAT_EQ(c.x, 950.0f);
    EXPECT_FLOAT_EQ(c.y, 400.0f);
    EXPECT_FLOAT_EQ(c.scale, 1.0f);
    EXPECT_FLOAT_EQ(c.alpha, 1.0f);
    EXPECT_FLOAT_EQ(c.rotation, 0.0f);
    for (const auto& s : slots) {
        if (s.item == 5) {  // a quarter turn below
            EXPECT_NEAR(s.x, 1050.0f, 1e-3);
            EXPECT_NEAR(s.y, 760.0f, 1e-3);
            EXPECT_NEAR(s.scale, 0.45f, 1e-6);
            EXPECT_NEAR(s.alpha, 0.25f, 1e-6);
            EXPECT_NEAR(s.rotation, -0.85f, 1e-6);
        }
        if (s.item == 15) {
            EXPECT_NEAR(s.rotation, 0.85f, 1e-6);  // above: the other lean
        }
        if (s.item == 6 || s.item == 14) {
            EXPECT_EQ(s.alpha, 0.0f);
        }
    }

    // Halfway between two entries the selection's slot keeps the centre.
    Wheel half = wheel_of(20);
    half.jump_to(2);
    half.position = 2.5f;
    const auto& hs = half.layout_normal(1000.0f, 800.0f);
    const auto& hc = centre_of(hs);
    EXPECT_EQ(hc.item, 2u);
    const float angle = -0.5f * std::numbers::pi_v<float> / 10.0f;
    EXPECT_NEAR(hc.y, 400.0f + 360.0f * std::sin(angle), 1e-3);
    for (const auto& s : hs)
        if (s.item == 8) {
            EXPECT_NEAR(s.alpha, 0.125f, 1e-5);  // d = 5.5: fading past the edge
        }

    // One entry fills every slot; an empty wheel places none.
    Wheel one = wheel_of(1);
    EXPECT_EQ(items_of(one.layout_normal(800, 600)), std::vector<std::uint64_t>(13, 0));
    Wheel none = wheel_of(0);
    EXPECT_TRUE(none.layout_normal(800, 600).empty());
    EXPECT_TRUE(none.layout_horizontal(800, 600).empty());
}

TEST(WheelLayout, ColumnAndRowSlots) {
    Wheel w = wheel_of(20);
    const auto v = w.layout_vertical(1000.0f, 800.0f);
    ASSERT_EQ(v.size(), 13u);
    const struct {
        std::uint64_t item;
        float y, scale, alpha;
    } column[] = {
        {0, 400.0f, 1.0f, 1.0f},      {1, 538.4f, 0.925f, 1.0f}, {3, 815.2f, 0.8125f, 1.0f},
        {5, 1092.0f, 0.70f, 1.0f},    {6, 1230.4f, 0.70f, 0.0f}, {17, -15.2f, 0.8125f, 1.0f},
    };
    for (const auto& e : column)
        for (const auto& s : v)
            if (s.item == e.item) {
                EXPECT_FLOAT_EQ(s.x, 757.0f);
                EXPECT_NEAR(s.y, e.y, 1e-3) << e.item;
                EXPECT_NEAR(s.scale, e.scale, 1e-6) << e.item;
                EXPECT_EQ(s.alpha, e.alpha) << e.item;
            }
    EXPECT_TRUE(v.back().is_center);

    // The row: 7 slots at any width, the selection riding higher.
    for (float width : {320.0f, 1000.0f, 3840.0f}) EXPECT_EQ(w.layout_horizontal(width, 800.0f).size(), 7u);
    const auto h = w.layout_horizontal(1000.0f, 800.0f);
    const struct {
        std::uint64_t item;
        float x, y, scale, alpha;
    } row[] = {
        {0, 500.0f, 680.0f, 1.0f, 1.0f},
        {1, 797.0f, 736.0f, 0.72f, 1.0f},
        {2, 1094.0f, 736.0f, 0.55f, 1.0f},
        {3, 1391.0f, 736.0f, 0.55f, 0.0f},
    };
    for (const auto& e : row)
        for (const auto& s : h)
            if (s.item == e.item) {
                EXPECT_NEAR(s.x, e.x, 1e-3) << e.item;
                EXPECT_NEAR(s.y, e.y, 1e-3) << e.item;
                EXPECT_NEAR(s.scale, e.scale, 1e-6) << e.item;
                EXPECT_EQ(s.alpha, e.alpha) << e.item;
            }
    // Equal scales: the larger distance of x from 0 first.
    EXPECT_EQ(items_of(h, 4),
              (std::vector<std::uint64_t>{3, 2, 17, 18}));
    EXPECT_TRUE(h.back().is_center);
}

TEST(WheelLayout, PlacedAgainOnlyWhenSomethingChanged) {
    Wheel w = wheel_of(20);
    w.layout_normal(800, 600);
    w.cached_slots.front().alpha = 42.0f;  // a marker that survives only unplaced
    EXPECT_EQ(w.layout_normal(800, 600).front().alpha, 42.0f);
    EXPECT_NE(w.layout_normal(801, 600).front().alpha, 42.0f);

    w.cached_slots.front().alpha = 42.0f;
    EXPECT_NE(w.layout_vertical(801, 600).front().alpha, 42.0f);  // another layout

    w.cached_slots.front().alpha = 42.0f;
    w.step_forward();
    w.update(0.016f);
    EXPECT_NE(w.layout_vertical(801, 600).front().alpha, 42.0f);  // moved
}

TEST(WheelEntrance, VariantsNeverRepeat) {
    std::set<EntranceVariant> first;
    for (std::uint64_t k = 0; k < 4; ++k) first.insert(choose_entrance_variant(std::nullopt, k));
    EXPECT_EQ(first.size(), 4u);  // the first entrance can be any of the four
    for (std::uint8_t prev = 0; prev < 4; ++prev)
        for (std::uint64_t k = 0; k < 12; ++k)
            EXPECT_NE(choose_entrance_variant(entrance_variant_of(prev), k), static_cast<EntranceVariant>(prev));
    EXPECT_EQ(choose_entrance_variant(EntranceVariant::Bounce, 0), EntranceVariant::Wobble);
    EXPECT_EQ(choose_entrance_variant(EntranceVariant::Wobble, 4), EntranceVariant::SlideIn);

    auto prev = choose_entrance_variant(std::nullopt);
    for (int i = 0; i < 20; ++i) {
        auto next = choose_entrance_variant(prev);
        EXPECT_NE(next, prev);
        prev = next;
    }
    EXPECT_EQ(entrance_variant_name(EntranceVariant::SlideIn), "SlideIn");
    EXPECT_FALSE(entrance_variant_of(4));
}

TEST(WheelEntrance, Modifiers) {
    Wheel w = wheel_of(20);
    const auto base = w.layout_normal(1000, 800);
    auto apply = [&](EntranceVariant v, float t) {
        auto copy = base;
        apply_entrance(copy, v, t);
        return copy;
    };
    const auto& c = base.back();
    // Bounce: 0.7 at the start, 1 at the end, overshooting between.
    EXPECT_FLOAT_EQ(apply(EntranceVariant::Bounce, 0.0f).back().scale, 0.7f * c.scale);
    EXPECT_FLOAT_EQ(apply(EntranceVariant::Bounce, 0.35f).back().scale, c.scale);
    EXPECT_GT(apply(EntranceVariant::Bounce, 0.25f).back().scale, c.scale);
    // Wobble: a damped swing of the rotation.
    EXPECT_FLOAT_EQ(apply(EntranceVariant::Wobble, 0.0f).back().rotation, c.rotation);
    EXPECT_NEAR(apply(EntranceVariant::Wobble, 0.04f).back().rotation,
                c.rotation + 0.18f * std::exp(-0.4f) * std::sin(34.0f * 0.04f), 1e-6);
    // SlideIn: 70 px lower at the start.
    EXPECT_FLOAT_EQ(apply(EntranceVariant::SlideIn, 0.0f).back().y, c.y + 70.0f);
    EXPECT_FLOAT_EQ(apply(EntranceVariant::SlideIn, 0.35f).back().y, c.y);
    // Stagger: slots far from the centre start later.
    auto st = apply(EntranceVariant::Stagger, 0.08f);
    const std::size_t centre = base.size() - 1;
    EXPECT_FLOAT_EQ(st[centre - 2].scale, 0.7f * base[centre - 2].scale);  // delay 0.09: not started yet
    EXPECT_GT(st[centre].scale, 0.7f * c.scale);
    // No centre slot: no delay, like Bounce.
    auto no_centre = base;
    for (auto& s : no_centre) s.is_center = false;
    auto bounce = apply(EntranceVariant::Bounce, 0.1f);
    apply_entrance(no_centre, EntranceVariant::Stagger, 0.1f);
    EXPECT_FLOAT_EQ(no_centre[0].scale, bounce[0].scale);
    // An entrance that is over changes nothing.
    EXPECT_EQ(apply(EntranceVariant::SlideIn, kInf), base);
}
