/*
 * Checks the geometry and bookkeeping behind sprite drawing, without a GL context. Sprites and
 * deformed quads go into a DrawLists in order, and build_unified or build_sprites then turns a
 * list into vertices and index runs per texture. Rounded rectangles are queued through the same
 * lists and so meet the same limit. The last test compares the lists of two frames to find the
 * part of the screen that can differ.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <optional>
#include <set>

#include "common/log.h"
#include "vizodu/renderer/sprite.h"

using namespace vlm_renderer;

namespace {
// Sets just place, size and texture; the other fields keep the defaults of Sprite.
Sprite sprite_at(float x, float y, float w, float h, TextureId tex) {
    Sprite s;
    s.x = x, s.y = y, s.w = w, s.h = h;
    s.texture = tex;
    return s;
}
// Stands in for the texture lookup when a test does not need an unknown texture.
auto known_all = [](TextureId) { return true; };
}  // namespace

TEST(SpriteGeometry, UnrotatedCornersAndFlip) {
    Sprite s = sprite_at(10, 20, 30, 40, 2);
    s.u_left = 0.1f, s.v_top = 0.2f, s.u_right = 0.9f, s.v_bottom = 0.8f;
    s.r = 0.5f;
    Vertex v[4];
    sprite_vertices(s, v);
    // Rows are x, y, u, v from the top left clockwise. The far edges are 10 + 30 = 40 and 20 + 40
    // = 60.
    const float want[4][4] = {{10, 20, 0.1f, 0.2f}, {40, 20, 0.9f, 0.2f}, {40, 60, 0.9f, 0.8f}, {10, 60, 0.1f, 0.8f}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_FLOAT_EQ(v[i].x, want[i][0]);
        EXPECT_FLOAT_EQ(v[i].y, want[i][1]);
        EXPECT_FLOAT_EQ(v[i].u, want[i][2]);
        EXPECT_FLOAT_EQ(v[i].v, want[i][3]);
        EXPECT_FLOAT_EQ(v[i].r, 0.5f);
    }
    // A flip exchanges the left and right u between the corners, so corner 0 now samples 0.9
    // instead of 0.1.
    s.flip_x = 1;
    sprite_vertices(s, v);
    EXPECT_FLOAT_EQ(v[0].u, 0.9f);
    EXPECT_FLOAT_EQ(v[1].u, 0.1f);
    EXPECT_FLOAT_EQ(v[2].u, 0.1f);
    EXPECT_FLOAT_EQ(v[3].u, 0.9f);
}

TEST(SpriteGeometry, RotationHonoursAspect) {
    // Quarter turn, aspect 2: offset (hw, 0) goes to (0, hw / 2), (0, hh) to (-2 hh, 0).
    const float cx = 100, cy = 100, hw = 20, hh = 10;
    // rotate_point changes px and py in place, so they are set again before the second turn.
    float px = cx + hw, py = cy;
    // A plain quarter turn would take (20, 0) to (0, 20) and (0, 10) to (-10, 0). With aspect 2
    // the y result is halved and the x result doubled, which gives 10 and -20.
    rotate_point(cx, cy, std::numbers::pi_v<float> / 2, 2.0f, px, py);
    EXPECT_NEAR(px - cx, 0, 1e-4);
    EXPECT_NEAR(py - cy, hw / 2, 1e-4);
    px = cx, py = cy + hh;
    rotate_point(cx, cy, std::numbers::pi_v<float> / 2, 2.0f, px, py);
    EXPECT_NEAR(px - cx, -2 * hh, 1e-4);
    EXPECT_NEAR(py - cy, 0, 1e-4);
}

TEST(DrawLists, CapacityIsPerList) {
    DrawLists lists;
    // One more push than the list holds; the last sprite is dropped and the size stays at 4096.
    for (int i = 0; i < 4097; ++i) lists.push_sprite(sprite_at(0, 0, 1, 1, 1));
    EXPECT_EQ(lists.list.size(), 4096u);
    Vertex q[4];
    EXPECT_FALSE(lists.push_quad(q, 1));  // deformed quads share the limit
    // Additive sprites have a list of their own, so they still find room when the main one is
    // full.
    EXPECT_TRUE(lists.push_additive(sprite_at(0, 0, 1, 1, 1)));
}

TEST(DrawLists, BatchesFollowConsecutiveTexturesAndSkipUnknownOnes) {
    DrawLists lists;
    for (TextureId t : {5u, 5u, 6u, 99u, 5u}) lists.push_sprite(sprite_at(0, 0, 1, 1, t));
    Vertex q[4];
    lists.push_quad(q, 5);
    std::vector<Vertex> verts;
    std::vector<Batch> batches;
    build_unified(lists.list, [](TextureId t) { return t != 99; }, verts, batches);
    // Four sprites with a known texture and one deformed quad make five quads of four vertices.
    EXPECT_EQ(verts.size(), 20u);
    // The removed texture 99 disappears; the A after it joins the run before
    // it only because they are now consecutive quads of the same texture.
    EXPECT_EQ(batches, (std::vector<Batch>{{5, 0, 12}, {6, 12, 18}, {5, 18, 30}}));

    std::vector<Sprite> add{sprite_at(0, 0, 1, 1, 7), sprite_at(0, 0, 1, 1, 8), sprite_at(0, 0, 1, 1, 7)};
    // The same vectors are passed again. The batches below start at index 0 and hold none of the
    // earlier runs, so the build replaces their contents.
    build_sprites(add, known_all, verts, batches);
    EXPECT_EQ(batches, (std::vector<Batch>{{7, 0, 6}, {8, 6, 12}, {7, 12, 18}}));
}

TEST(RoundedRect, SmallRadiusIsOneSpriteLargeIsSeventyTriangles) {
    struct Case {
        float w, h, radius;
        // What queue_rounded_rect returns. It is 0 when the shape is a single sprite, so it cannot
        // be read as the number of entries added.
        uint32_t counted;
        size_t entries;
    } cases[] = {{100, 50, 0.4f, 0, 1}, {100, 50, 10, 70, 70}, {100, 50, 100, 70, 70}};
    for (const Case& c : cases) {
        DrawLists lists;
        EXPECT_EQ(queue_rounded_rect(lists, 1, 0, 0, c.w, c.h, 1, 1, 1, 1, 0, c.radius, 1), c.counted);
        EXPECT_EQ(lists.list.size(), c.entries);
    }
    // Radius 100 on a 100 x 50 box is clamped to 25: every point stays inside.
    DrawLists lists;
    queue_rounded_rect(lists, 1, 0, 0, 100, 50, 1, 1, 1, 1, 0, 100, 1);
    // The limits start far outside the box, so the first vertex replaces them.
    float min_x = 1e9, max_x = -1e9, min_y = 1e9, max_y = -1e9;
    for (const DrawCmd& c : lists.list) {
        EXPECT_EQ(c.kind, DrawCmd::DeformedQuad);
        EXPECT_EQ(c.quad[2].x, c.quad[3].x);  // triangles repeat their third vertex
        for (const Vertex& v : c.quad) {
            min_x = std::min(min_x, v.x), max_x = std::max(max_x, v.x);
            min_y = std::min(min_y, v.y), max_y = std::max(max_y, v.y);
        }
    }
    EXPECT_NEAR(min_x, 0, 1e-3);
    EXPECT_NEAR(max_x, 100, 1e-3);
    EXPECT_NEAR(min_y, 0, 1e-3);
    EXPECT_NEAR(max_y, 50, 1e-3);

    // A nearly full list takes what fits and still counts 70.
    DrawLists full;
    // Lowering the limit makes the list full after 10 of the 70 triangles.
    full.max_sprites = 10;
    // The return value counts what the shape needs, not what was stored, so it does not tell a
    // caller that the list ran full.
    EXPECT_EQ(queue_rounded_rect(full, 1, 0, 0, 100, 50, 1, 1, 1, 1, 0, 10, 1), 70u);
    EXPECT_EQ(full.list.size(), 10u);
}

TEST(Projection, MapsPixelCornersToClipCorners) {
    float m[16];
    projection_matrix(800, 600, m);
    auto clip = [&](float x, float y) {
        // The matrix is stored by columns, as OpenGL expects: elements 12 and 13 are the shift in
        // x and y.
        return std::pair{m[0] * x + m[4] * y + m[12], m[1] * x + m[5] * y + m[13]};
    };
    // Pixel y grows downwards and clip y upwards, so pixel (0, 0) has to land at the top left,
    // (-1, 1).
    EXPECT_EQ(clip(0, 0), (std::pair{-1.0f, 1.0f}));
    EXPECT_EQ(clip(800, 600), (std::pair{1.0f, -1.0f}));
    // Element 14 is the constant part of clip z.
    EXPECT_FLOAT_EQ(m[14], 0.5f);
}

// Where two frames' lists can draw differently: around the entries that
// differ, old place and new, a pixel of room all round, on the screen.
TEST(DrawLists, ChangeBetweenTwoListsIsWhereTheirEntriesDiffer) {
    constexpr uint32_t W = 200, H = 100;
    auto lists = [](std::initializer_list<Sprite> sprites) {
        DrawLists l;
        for (const Sprite& s : sprites) l.push_sprite(s);
        return l;
    };
    const Sprite back = sprite_at(0, 0, 200, 100, 1);
    const DrawLists before = lists({back, sprite_at(10, 20, 30, 10, 2)});
    Sprite turned = sprite_at(10, 20, 30, 10, 2);
    turned.rotation = std::numbers::pi_v<float> / 2;  // 10 wide, 30 high about (25, 25)
    Sprite tinted = sprite_at(10, 20, 30, 10, 2);
    tinted.a = 0.5f;
    Sprite lost = sprite_at(10, 20, 30, 10, 2);
    // A NaN has no place on the screen, so no box can be put round it, and the whole 200 x 100
    // screen counts as changed.
    lost.x = std::nanf("");
    struct Case {
        const char* name;
        DrawLists now;
        // An empty rectangle means that nothing changed. No value means that the lists cannot be
        // compared entry by entry, so no area is known.
        std::optional<PixelRect> want;
    };
    // For "moved", the boxes 10 to 40 and 50 to 80 across, 20 to 30 and 20.5 to 30.5 down, join to
    // 10 to 80 by 20 to 30.5. Rounded outwards with a pixel of room this is 9 to 81 by 19 to 32,
    // so 72 x 13. "Moved off the screen" is cut at 200 and 100, which leaves 191 x 81.
    const Case cases[] = {
        {"the same", lists({back, sprite_at(10, 20, 30, 10, 2)}), PixelRect{}},
        {"moved", lists({back, sprite_at(50, 20.5f, 30, 10, 2)}), PixelRect{9, 19, 72, 13}},
        {"turned", lists({back, turned}), PixelRect{9, 9, 32, 32}},
        {"other colour, same place", lists({back, tinted}), PixelRect{9, 19, 32, 12}},
        {"moved off the screen", lists({back, sprite_at(190, 95, 30, 10, 2)}), PixelRect{9, 19, 191, 81}},
        {"not a number", lists({back, lost}), PixelRect{0, 0, 200, 100}},
        {"one more entry", lists({back, sprite_at(10, 20, 30, 10, 2), back}), std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(list_change(before, c.now, W, H), c.want);
    }
    // Additive sprites and raw triangles are compared whole.
    DrawLists glow = lists({back, sprite_at(10, 20, 30, 10, 2)});
    // The new glow is small and its place is known, yet the result is no value rather than a
    // rectangle of about 5 x 5.
    glow.push_additive(sprite_at(0, 0, 5, 5, 3));
    EXPECT_EQ(list_change(before, glow, W, H), std::nullopt);
    // Equal additive lists do not stand in the way: the result is again the empty rectangle.
    EXPECT_EQ(list_change(glow, glow, W, H), PixelRect{});
}
