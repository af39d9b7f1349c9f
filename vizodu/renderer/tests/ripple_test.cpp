/*
 * Turns queued ripples into what a draw needs and checks the numbers, without a GL context. One
 * instance becomes four corners, and a queue becomes vertices, index runs per texture and one set
 * of parameters for the frame. The limit of the list and the wrap of the clock are checked apart
 * from these.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <set>

#include "vizodu/renderer/ripple.h"

using namespace vlm_renderer;

namespace {

// The box spans (10, 20) to (110, 70), so its centre is (60, 45). The alpha of 0.5 is expected
// back in the vertices.
RippleInstance ripple(TextureId texture, float intensity = 1.0f) {
    RippleInstance r;
    r.x = 10, r.y = 20, r.w = 100, r.h = 50;
    r.alpha = 0.5f;
    r.texture = texture;
    r.intensity = intensity;
    return r;
}

}  // namespace

TEST(RippleQuad, AxisAlignedAtAngleZeroAndTurnsAboutItsCentre) {
    Vertex v[4];
    ripple_quad(ripple(5), v);
    // Each row is x, y, u, v, and the corners run top left, top right, bottom right, bottom left.
    const float want[4][4] = {{10, 20, 0, 0}, {110, 20, 1, 0}, {110, 70, 1, 1}, {10, 70, 0, 1}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_FLOAT_EQ(v[i].x, want[i][0]);
        EXPECT_FLOAT_EQ(v[i].y, want[i][1]);
        EXPECT_EQ(v[i].u, want[i][2]);
        EXPECT_EQ(v[i].v, want[i][3]);
        EXPECT_EQ(v[i].r, 1.0f);
        EXPECT_EQ(v[i].a, 0.5f);
    }
    // A quarter turn (clockwise on screen): the top-left corner goes to the
    // top right of the centre (60, 45), and the centre stays.
    RippleInstance turned = ripple(5);
    // With y pointing down, a quarter turn takes an offset (x, y) to (-y, x). The top-left corner
    // lies at (-50, -25) from the centre and so goes to (25, -50).
    turned.angle = float(M_PI / 2);
    ripple_quad(turned, v);
    EXPECT_NEAR(v[0].x, 60 + 25, 1e-4);
    EXPECT_NEAR(v[0].y, 45 - 50, 1e-4);
    // Corners 0 and 2 are opposite each other, so their midpoint is the centre of the box.
    EXPECT_NEAR((v[0].x + v[2].x) / 2, 60, 1e-4);
    EXPECT_NEAR((v[0].y + v[2].y) / 2, 45, 1e-4);
}

TEST(RipplePlan, RunsFollowConsecutiveTexturesAndSkipMissingOnes) {
    struct Case {
        const char* name;
        std::vector<TextureId> textures;
        std::vector<Batch> runs;
    };
    // A run is texture, first index, end index, with six indices to a quad. In 5 9 5 the missing
    // texture takes no vertices, so the two quads around it become neighbours and share the run 0
    // to 12.
    const Case cases[] = {
        {"5 5 7", {5, 5, 7}, {{5, 0, 12}, {7, 12, 18}}},
        {"5 7 5", {5, 7, 5}, {{5, 0, 6}, {7, 6, 12}, {5, 12, 18}}},
        {"removed texture between", {5, 9, 5}, {{5, 0, 12}}},
        {"only a removed texture", {9}, {}},
        {"nothing queued", {}, {}},
    };
    const std::set<TextureId> present{5, 7};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<RippleInstance> queued;
        for (TextureId t : c.textures) queued.push_back(ripple(t));
        const RipplePlan plan = plan_ripples(queued, 3.0f, [&](TextureId t) { return present.count(t) > 0; });
        EXPECT_EQ(plan.runs, c.runs);
        // The end of the last run gives the number of kept quads: 18 / 6 = 3 quads, at four
        // vertices each, makes 12.
        EXPECT_EQ(plan.vertices.size(), c.runs.empty() ? 0u : c.runs.back().end_index / 6 * 4);
        EXPECT_EQ(plan.empty(), c.runs.empty());
    }
}

TEST(RipplePlan, FirstKeptInstanceSetsTheIntensityOfTheFrame) {
    auto exists = [](TextureId t) { return t != 9; };
    std::vector<RippleInstance> queued{ripple(5, 1.0f), ripple(5, 0.5f)};
    RipplePlan plan = plan_ripples(queued, 12.5f, exists);
    EXPECT_EQ(plan.params.time, 12.5f);
    EXPECT_EQ(plan.params.intensity, 1.0f);
    // The 0.2 belongs to a texture that does not exist and is passed over. The result 0.5 is then
    // neither the first, the last nor the largest value queued.
    queued = {ripple(9, 0.2f), ripple(5, 0.5f), ripple(5, 1.0f)};
    EXPECT_EQ(plan_ripples(queued, 0, exists).params.intensity, 0.5f);
}

TEST(RippleList, SixteenPerFrameAndTheClockWrapsAt1000) {
    RippleList list;
    for (int i = 0; i < 16; ++i) EXPECT_TRUE(list.push(ripple(5)));
    EXPECT_FALSE(list.push(ripple(7)));
    EXPECT_EQ(list.instances.size(), 16u);
    // The refused push had texture 7, so finding 5 at the end shows that it replaced nothing.
    EXPECT_EQ(list.instances.back().texture, 5u);

    EXPECT_FLOAT_EQ(advance_ripple_clock(500.0f, 0.1f), 500.1f);
    // The sum is 1000.25, and the part above 1000 is kept rather than reset to zero, so the
    // animation loses no time at the wrap.
    EXPECT_FLOAT_EQ(advance_ripple_clock(999.75f, 0.5f), 0.25f);
    EXPECT_EQ(advance_ripple_clock(999.0f, 1.0f), 1000.0f);  // wraps only above 1000
}
