// Special art: Settings.ini reading, the loop and where an item is drawn.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "vizodu/theme/runtime/special_art.h"

namespace vlm_theme {
namespace {

// Checks the three stages of a special art item: parse_special_art turns ini text into three
// definitions, SpecialArtState::start and advance_special_art run one definition through Delay,
// In, Active and Out, and special_art_transform turns the current state into a rectangle, alpha
// and scale. The loop and transform tests build their states with start, then write phase, timer
// or definition directly to reach a given moment without stepping there.
TEST(SpecialArtParse, DefaultsAndOverrides) {
    auto d = parse_special_art("");
    EXPECT_EQ(d[0], SpecialArtDef{});
    EXPECT_FLOAT_EQ(d[1].y, 740);
    EXPECT_FLOAT_EQ(d[2].y, 720);
    for (const auto& item : d) {
        EXPECT_TRUE(item.active);
        EXPECT_EQ(item.type, 5);
        EXPECT_EQ(item.start, 2);
        EXPECT_FLOAT_EQ(item.in, 0.4f);
        EXPECT_FLOAT_EQ(item.length, 2);
    }

    // Section names and keys match regardless of letter case and surrounding spaces, and lines may
    // end in \r\n or \n. A key counts only inside its own item's section, so SpecialArtBY under A
    // changes neither item and B keeps its y of 740.
    const char* ini =
        "SpecialArtAX = 1\r\n"                // before any section: never read
        "[ SPECIAL ART B ]\r\n"
        "SpecialArtBX = 100\r\n"
        "[Special Art A]\n"
        "x = 300\n"                           // no prefix: ignored
        "SpecialArtBY = 5\n"                  // another item's prefix: ignored
        "  specialartaY =  -40 \n"
        "SpecialArtAX = abc\n"                // unreadable: unchanged
        "SpecialArtAActive = Off\n"
        "SpecialArtADelay = inf\n"
        "SpecialArtAType = grow\n"
        "SpecialArtAStart = left\n"
        "SpecialArtAStart = nowhere\n"        // later entries win; unknown side is 0
        "[special art c]\n"
        "SpecialArtCActive=\n"                // empty keeps it on
        "SpecialArtCIn = 2.5e-1\n"
        "[special art b]\n"
        "SpecialArtBActive = 2\n"             // a section twice collects both
        "SpecialArtBLength=7\n";
    d = parse_special_art(ini);
    EXPECT_FLOAT_EQ(d[0].x, 512);
    EXPECT_FLOAT_EQ(d[0].y, -40);
    EXPECT_FALSE(d[0].active);
    EXPECT_TRUE(std::isinf(d[0].delay));
    EXPECT_EQ(d[0].type, 8);
    EXPECT_EQ(d[0].start, 0);
    EXPECT_FLOAT_EQ(d[1].x, 100);
    EXPECT_FLOAT_EQ(d[1].y, 740);
    EXPECT_TRUE(d[1].active);
    EXPECT_FLOAT_EQ(d[1].length, 7);
    EXPECT_TRUE(d[2].active);
    EXPECT_FLOAT_EQ(d[2].in, 0.25f);

    for (const char* off : {"0", "no", "OFF", "False"})
        EXPECT_FALSE(parse_special_art(std::string("[special art a]\nSpecialArtAActive=") + off)[0].active) << off;
    // An unknown type name gives 1, not the default 5. This differs from an unreadable number such
    // as "abc" above, which leaves the old value.
    EXPECT_EQ(parse_special_art("[special art a]\nSpecialArtAType=nonsense")[0].type, 1);
}

TEST(SpecialArtLoop, PhasesAndTheirTimers) {
    SpecialArtDef def;
    def.delay = 0.5f;
    def.in = 0;  // one frame: the step divides by 0.001
    def.length = 1;
    def.out = 0.5f;
    auto s = SpecialArtState::start(def, 1920, 1080);
    EXPECT_EQ(s.phase, SpecialArtPhase::Delay);
    // In Delay the timer starts at the delay itself, while in In and Out it is a fraction that
    // runs from 0 to 1.
    EXPECT_FLOAT_EQ(s.timer, 0.5f);
    advance_special_art(s, 0.6f);
    EXPECT_EQ(s.phase, SpecialArtPhase::In);
    EXPECT_EQ(s.timer, 0);  // the rest of dt is not carried over
    // With the divisor held at 0.001 the step is 0.016 / 0.001 = 16, far past 1, so a single frame
    // ends the phase.
    advance_special_art(s, 0.016f);
    EXPECT_EQ(s.phase, SpecialArtPhase::Active);
    advance_special_art(s, 0.99f);
    EXPECT_EQ(s.phase, SpecialArtPhase::Active);
    advance_special_art(s, 0.02f);
    EXPECT_EQ(s.phase, SpecialArtPhase::Out);
    // The fraction grows by dt / out = 0.25 / 0.5 = 0.5, so the second equal step reaches 1 and
    // the loop starts again with a full delay.
    advance_special_art(s, 0.25f);
    EXPECT_FLOAT_EQ(s.timer, 0.5f);
    advance_special_art(s, 0.25f);
    EXPECT_EQ(s.phase, SpecialArtPhase::Delay);
    EXPECT_FLOAT_EQ(s.timer, 0.5f);

    // A delay of 0.001 counts as none: Out goes straight to In.
    def.delay = 0.001f;
    s = SpecialArtState::start(def, 1920, 1080);
    EXPECT_EQ(s.phase, SpecialArtPhase::In);
    s.phase = SpecialArtPhase::Out;
    s.timer = 0.99f;
    advance_special_art(s, 0.1f);
    EXPECT_EQ(s.phase, SpecialArtPhase::In);

    // Inactive items keep their state.
    def.active = false;
    s = SpecialArtState::start(def, 1920, 1080);
    // In lasts 0 seconds here, so an active item would have left the phase within these 5 seconds.
    advance_special_art(s, 5);
    EXPECT_EQ(s.phase, SpecialArtPhase::In);
    EXPECT_EQ(s.timer, 0);
}

TEST(SpecialArtTransform, FullHdExampleAndStartSides) {
    SpecialArtState s = SpecialArtState::start(SpecialArtDef{}, 1920, 1080);
    s.phase = SpecialArtPhase::Active;
    // Size scales by height alone: 1080 / 768 = 1.40625, so 200 x 100 becomes 281.25 x 140.625.
    // The position is the item's centre: 512 * 1920 / 1024 = 960, less half the width, gives x =
    // 819.375.
    auto t = special_art_transform(s, 200, 100);
    ASSERT_TRUE(t);
    EXPECT_FLOAT_EQ(t->w, 281.25f);
    EXPECT_FLOAT_EQ(t->h, 140.625f);
    EXPECT_FLOAT_EQ(t->x, 819.375f);
    EXPECT_FLOAT_EQ(t->y, 942.1875f);
    EXPECT_EQ(t->alpha, 1);

    s.phase = SpecialArtPhase::Delay;
    EXPECT_FALSE(special_art_transform(s, 200, 100));

    // At e = 0 each side puts the rectangle just outside the screen.
    struct Case {
        uint8_t start;
        float x, y;
    } cases[] = {{1, 819.375f, -140.625f}, {2, 819.375f, 1080}, {3, -281.25f, 942.1875f}, {4, 1920, 942.1875f},
                 {0, 819.375f, 942.1875f}, {5, 819.375f, 942.1875f}};
    // Sides 1 to 4 shift one axis only, by the item's own size or the screen's: above is y =
    // -140.625, below is y = 1080. Codes 0 and 5 name no side, so the item stays in place and only
    // fades.
    for (const Case& c : cases) {
        s.def.start = c.start;
        s.phase = SpecialArtPhase::In;
        s.timer = 0;
        t = special_art_transform(s, 200, 100);
        EXPECT_NEAR(t->x, c.x, 1e-3) << int(c.start);
        EXPECT_NEAR(t->y, c.y, 1e-3) << int(c.start);
        EXPECT_EQ(t->alpha, 0);
        // Out at timer 0 is fully in place.
        s.phase = SpecialArtPhase::Out;
        t = special_art_transform(s, 200, 100);
        EXPECT_NEAR(t->y, 942.1875f, 1e-3);
        EXPECT_NEAR(t->alpha, 1, 1e-6);
    }

    // Grow codes scale; others do not.
    struct Grow {
        uint8_t type;
        bool x, y;
    } grows[] = {{8, true, true}, {9, true, false}, {10, false, true}, {5, false, false}};
    for (const Grow& g : grows) {
        s.def.type = g.type;
        s.phase = SpecialArtPhase::In;
        // Halfway through In a growing axis cannot be at scale 1, so comparing with 1 tells
        // growing axes from fixed ones.
        s.timer = 0.5f;
        t = special_art_transform(s, 200, 100);
        EXPECT_EQ(t->scale_x == 1, !g.x) << int(g.type);
        EXPECT_EQ(t->scale_y == 1, !g.y) << int(g.type);
        EXPECT_EQ(t->rotation, 0);
    }
}

}  // namespace
}  // namespace vlm_theme
