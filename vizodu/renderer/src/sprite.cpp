/*
 * Turns queued sprites, free quads and triangles into vertices and index ranges, without any GL
 * call. Callers fill a DrawLists with the push methods or queue_rounded_rect, and build_unified
 * and build_sprites then write four vertices per kept entry and join neighbours with one texture
 * into batches. The same entries can be flattened to 32-bit words, which append_key uses for a key
 * of the whole content and list_change to find the screen area that differs between two lists.
 * sprite_vertices supplies the corners for both drawing and bounds, so the two agree.
 */
#include "vizodu/renderer/sprite.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>
#include <numbers>

#include "common/log.h"

namespace vlm_renderer {

namespace {

// Counts calls across all lists and threads, to thin out the debug log in queue_rounded_rect.
std::atomic<uint64_t> g_rounded_rect_calls{0};

// Float to integer for log fields: saturating, not-a-number as 0.
int64_t log_int(float v) {
    if (std::isnan(v)) return 0;
    // float(INT32_MAX) rounds up to 2147483648, so >= also catches the first value that would not
    // fit.
    if (v >= float(std::numeric_limits<int32_t>::max())) return std::numeric_limits<int32_t>::max();
    if (v <= float(std::numeric_limits<int32_t>::min())) return std::numeric_limits<int32_t>::min();
    return int64_t(v);
}

}  // namespace

// Rotates in a space where x and y units differ by `aspect`: dy is scaled by it on its way into x,
// and dx divided by it on its way into y. With aspect 2, a quarter turn about the origin takes (4,
// 0) to (0, 2). Aspect must not be zero; 1 gives a plain rotation.
void rotate_point(float cx, float cy, float rotation, float aspect, float& px, float& py) {
    const float dx = px - cx, dy = py - cy;
    const float c = std::cos(rotation), s = std::sin(rotation), k = aspect;
    px = cx + dx * c - dy * k * s;
    py = cy + (dx / k) * s + dy * c;
}

// Uses the formula of rotate_point, with the sine and cosine worked out once for the four corners.
// The corner order must stay as it is, since quad_indices joins corners 0, 1, 2 and 2, 3, 0.
void sprite_vertices(const Sprite& sp, Vertex out[4]) {
    const float hw = sp.w / 2, hh = sp.h / 2;
    const float cx = sp.x + hw, cy = sp.y + hh;
    const float c = std::cos(sp.rotation), s = std::sin(sp.rotation), k = sp.aspect;
    float ul = sp.u_left, ur = sp.u_right;
    // Mirrors the image by swapping texture edges, so positions and winding do not change.
    if (sp.flip_x) std::swap(ul, ur);
    const float offs[4][2] = {{-hw, -hh}, {hw, -hh}, {hw, hh}, {-hw, hh}};
    const float uvs[4][2] = {{ul, sp.v_top}, {ur, sp.v_top}, {ur, sp.v_bottom}, {ul, sp.v_bottom}};
    for (int i = 0; i < 4; ++i) {
        const float dx = offs[i][0], dy = offs[i][1];
        out[i] = Vertex{cx + dx * c - dy * k * s, cy + (dx / k) * s + dy * c, uvs[i][0], uvs[i][1],
                        sp.r, sp.g, sp.b, sp.a};
    }
}

DrawLists::DrawLists() {
    list.reserve(512);
    additive.reserve(64);
    raw_triangles.reserve(256);
}

// A full list is left as it is and false returned. Sprites and deformed quads share this list, so
// they draw in the order they were pushed.
bool DrawLists::push_sprite(const Sprite& s) {
    if (list.size() >= max_sprites) return false;
    DrawCmd cmd;
    cmd.kind = DrawCmd::SpriteKind;
    cmd.sprite = s;
    list.push_back(cmd);
    return true;
}

bool DrawLists::push_quad(const Vertex q[4], TextureId texture) {
    if (list.size() >= max_sprites) return false;
    DrawCmd cmd;
    cmd.kind = DrawCmd::DeformedQuad;
    std::copy(q, q + 4, cmd.quad);
    cmd.texture = texture;
    list.push_back(cmd);
    return true;
}

// The limit is counted apart from that of `list`.
bool DrawLists::push_additive(const Sprite& s) {
    if (additive.size() >= max_sprites) return false;
    additive.push_back(s);
    return true;
}

// The vectors keep their capacity, so refilling them to the same size allocates nothing.
void DrawLists::clear() {
    list.clear();
    additive.clear();
    raw_triangles.clear();
}

namespace {
// Copies the bits rather than the value, so keys compare exactly: 0.0 and -0.0 differ, while a
// not-a-number equals itself if its bits match.
void put(std::vector<uint32_t>& out, float f) {
    uint32_t w;
    std::memcpy(&w, &f, sizeof w);
    out.push_back(w);
}
// A sprite is 16 words: 14 floats, the texture and the flip. A field added to Sprite must be added
// here too, or a change in it goes unnoticed by list_change.
void put(std::vector<uint32_t>& out, const Sprite& s) {
    for (float f : {s.x, s.y, s.w, s.h, s.r, s.g, s.b, s.a, s.rotation, s.aspect, s.u_left, s.v_top, s.u_right,
                    s.v_bottom})
        put(out, f);
    out.push_back(uint32_t(s.texture));
    out.push_back(s.flip_x);
}
void put(std::vector<uint32_t>& out, const Vertex& v) {
    for (float f : {v.x, v.y, v.u, v.v, v.r, v.g, v.b, v.a}) put(out, f);
}
void put(std::vector<uint32_t>& out, const DrawCmd& c) {
    // The kind leads, and only the part that belongs to it follows, so unused fields of the
    // command cannot make two equal entries differ.
    out.push_back(c.kind);
    if (c.kind == DrawCmd::SpriteKind) {
        put(out, c.sprite);
    } else {
        for (const Vertex& v : c.quad) put(out, v);
        out.push_back(uint32_t(c.texture));
    }
}
}  // namespace

void DrawLists::append_key(std::vector<uint32_t>& out) const {
    // Each section starts with its count, so entries of one list cannot be mistaken for those of
    // the next. Words already in `out` are kept.
    out.push_back(uint32_t(list.size()));
    for (const DrawCmd& c : list) put(out, c);
    out.push_back(uint32_t(additive.size()));
    for (const Sprite& s : additive) put(out, s);
    out.push_back(uint32_t(raw_triangles.size()));
    for (const RawTriangle& t : raw_triangles)
        for (const Vertex& v : t.v) put(out, v);
}

namespace {
void cmd_key(const DrawCmd& c, std::vector<uint32_t>& out) {
    out.clear();
    put(out, c);
}

// The pixels an entry can touch: the box around its corners, rounded out,
// a pixel of room all round; the whole screen for corners that are not
// numbers.
PixelRect cmd_bounds(const DrawCmd& c, uint32_t width, uint32_t height) {
    Vertex corners[4];
    if (c.kind == DrawCmd::SpriteKind) sprite_vertices(c.sprite, corners);
    else std::copy(c.quad, c.quad + 4, corners);
    float x0 = corners[0].x, x1 = x0, y0 = corners[0].y, y1 = y0;
    for (const Vertex& v : corners) {
        if (!std::isfinite(v.x) || !std::isfinite(v.y)) return {0, 0, int32_t(width), int32_t(height)};
        x0 = std::min(x0, v.x), x1 = std::max(x1, v.x), y0 = std::min(y0, v.y), y1 = std::max(y1, v.y);
    }
    // Clamped first, so that far-off corners stay within an int.
    const float big = float(std::max(width, height)) + 4.0f;
    // An edge at 10.3 becomes 9, and a far edge at 20.2 becomes 22 below. The clamp reaches 4 past
    // the larger screen side, so a far-off entry is still off screen after the pixel of room.
    auto lo = [&](float v) { return int32_t(std::floor(std::clamp(v, -big, big))) - 1; };
    auto hi = [&](float v) { return int32_t(std::ceil(std::clamp(v, -big, big))) + 1; };
    return PixelRect{lo(x0), lo(y0), hi(x1) - lo(x0), hi(y1) - lo(y0)}.clipped(int32_t(width), int32_t(height));
}
}  // namespace

// Compares entries by position. No value means the difference cannot be narrowed to an area: the
// entry counts, additive sprites or raw triangles differ. Otherwise the result covers the changed
// entries, and stays a default PixelRect when there are none.
std::optional<PixelRect> list_change(const DrawLists& before, const DrawLists& now, uint32_t width,
                                     uint32_t height) {
    if (before.list.size() != now.list.size()) return std::nullopt;
    // The additive sprites and raw triangles are compared whole.
    auto extras = [](const DrawLists& l) {
        std::vector<uint32_t> k;
        k.push_back(uint32_t(l.additive.size()));
        for (const Sprite& s : l.additive) put(k, s);
        k.push_back(uint32_t(l.raw_triangles.size()));
        for (const RawTriangle& t : l.raw_triangles)
            for (const Vertex& v : t.v) put(k, v);
        return k;
    };
    if (extras(before) != extras(now)) return std::nullopt;
    PixelRect change;
    std::vector<uint32_t> a, b;
    for (size_t i = 0; i < now.list.size(); ++i) {
        cmd_key(before.list[i], a);
        cmd_key(now.list[i], b);
        if (a == b) continue;
        // Both places count: a sprite that moved has to be erased where it was as well as drawn
        // where it is.
        change = change.joined(cmd_bounds(before.list[i], width, height)).joined(cmd_bounds(now.list[i], width, height));
    }
    return change;
}

namespace {
void append_batch(std::vector<Batch>& batches, TextureId tex, uint32_t quad_index) {
    // The range must also be adjacent, since a batch is one unbroken run of indices. Quads 0 and 1
    // with texture A and 2 with B give 0-12 and 12-18.
    if (!batches.empty() && batches.back().texture == tex && batches.back().end_index == quad_index * 6) {
        batches.back().end_index += 6;
    } else {
        batches.push_back({tex, quad_index * 6, quad_index * 6 + 6});
    }
}
}  // namespace

void build_unified(const std::vector<DrawCmd>& list, const std::function<bool(TextureId)>& known,
                   std::vector<Vertex>& vertices, std::vector<Batch>& batches) {
    vertices.clear();
    batches.clear();
    for (const DrawCmd& cmd : list) {
        const TextureId tex = cmd.texture_id();
        if (!known(tex)) continue;
        // Counts kept quads rather than list positions, so an entry with an unknown texture leaves
        // no gap in the vertices.
        const uint32_t q = uint32_t(vertices.size() / 4);
        vertices.resize(vertices.size() + 4);
        if (cmd.kind == DrawCmd::SpriteKind)
            sprite_vertices(cmd.sprite, &vertices[q * 4]);
        else
            std::copy(cmd.quad, cmd.quad + 4, &vertices[q * 4]);
        append_batch(batches, tex, q);
    }
}

void build_sprites(const std::vector<Sprite>& list, const std::function<bool(TextureId)>& known,
                   std::vector<Vertex>& vertices, std::vector<Batch>& batches) {
    vertices.clear();
    batches.clear();
    for (const Sprite& s : list) {
        if (!known(s.texture)) continue;
        const uint32_t q = uint32_t(vertices.size() / 4);
        // Resized before the address of the new quad is taken, because growing may move the
        // storage.
        vertices.resize(vertices.size() + 4);
        sprite_vertices(s, &vertices[q * 4]);
        append_batch(batches, s.texture, q);
    }
}

uint32_t queue_rounded_rect(DrawLists& lists, TextureId white, float x, float y, float w, float h, float r,
                            float g, float b, float a, float rotation, float corner_radius, float aspect) {
    // Limits the radius to half the shorter side, so opposite corners cannot overlap: 100 by 40
    // with radius 30 gets 20.
    const float rc = std::min({corner_radius, w / 2, h / 2});
    if (g_rounded_rect_calls.fetch_add(1) % 60 == 0) {
        vlm::log::debug("vlm_renderer", "ROUNDED_RECT_CALLED",
                        {{"x", log_int(x)},
                         {"y", log_int(y)},
                         {"w", log_int(w)},
                         {"h", log_int(h)},
                         {"corner_radius", log_int(corner_radius)},
                         {"r_clamped", log_int(rc)},
                         {"col_a", log_int(a * 100)},
                         {"batch_len", lists.list.size()}});
    }
    // Written as a negation so that a not-a-number radius also takes this path, where one plain
    // sprite stands in for the shape.
    if (!(rc >= 0.5f)) {
        Sprite s;
        s.x = x, s.y = y, s.w = w, s.h = h;
        s.r = r, s.g = g, s.b = b, s.a = a;
        s.texture = white;
        s.rotation = rotation;
        s.aspect = aspect;
        lists.push_sprite(s);
        return 0;
    }
    const float cx = x + w / 2, cy = y + h / 2;
    // Each point turns about the centre of the whole rectangle, so the pieces stay joined. px and
    // py are copies that rotate_point overwrites.
    auto vert = [&](float px, float py) {
        rotate_point(cx, cy, rotation, aspect, px, py);
        return Vertex{px, py, 0.5f, 0.5f, r, g, b, a};
    };
    auto tri = [&](float x0, float y0, float x1, float y1, float x2, float y2) {
        // The list holds quads, so the last corner is doubled; the quad's second triangle then has
        // no area and draws nothing.
        const Vertex q[4] = {vert(x0, y0), vert(x1, y1), vert(x2, y2), vert(x2, y2)};
        lists.push_quad(q, white);
    };
    auto rect = [&](float x0, float y0, float x1, float y1) {
        tri(x0, y0, x1, y0, x1, y1);
        tri(x1, y1, x0, y1, x0, y0);
    };
    // A full-width middle band, then strips between the corners. The pieces meet without
    // overlapping, so a translucent colour is not blended twice. They make 6 triangles and the
    // corners 64, each taking one list entry.
    rect(x, y + rc, x + w, y + h - rc);
    rect(x + rc, y, x + w - rc, y + rc);
    rect(x + rc, y + h - rc, x + w - rc, y + h);
    constexpr float pi = std::numbers::pi_v<float>;
    // Centre and starting angle of each quarter circle. With y pointing down, angles grow
    // clockwise: pi points left, and a quarter turn later the top-left arc ends pointing up.
    const float corners[4][3] = {{x + rc, y + rc, pi},
                                 {x + w - rc, y + rc, 3 * pi / 2},
                                 {x + w - rc, y + h - rc, 0},
                                 {x + rc, y + h - rc, pi / 2}};
    for (const auto& c : corners) {
        for (int i = 0; i < 16; ++i) {
            // The end of one step is computed just like the start of the next, so neighbouring
            // slices share exact edges.
            const float a0 = c[2] + i * (pi / 2) / 16, a1 = c[2] + (i + 1) * (pi / 2) / 16;
            tri(c[0], c[1], c[0] + rc * std::cos(a0), c[1] + rc * std::sin(a0), c[0] + rc * std::cos(a1),
                c[1] + rc * std::sin(a1));
        }
    }
    return kRoundedRectTriangles;
}

// Column by column, as GL reads it. Pixel (0, 0) maps to (-1, 1) and (width, height) to (1, -1),
// so y points down on screen. A zero size counts as 1 to avoid dividing by zero.
void projection_matrix(uint32_t width, uint32_t height, float m[16]) {
    const float w = float(std::max(width, 1u)), h = float(std::max(height, 1u));
    const float cols[16] = {2 / w, 0, 0, 0, 0, -2 / h, 0, 0, 0, 0, -0.5f, 0, -1, 1, 0.5f, 1};
    std::copy(cols, cols + 16, m);
}

}  // namespace vlm_renderer
