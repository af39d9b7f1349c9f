#pragma once
// Tag bodies for runtime fixtures beyond the theme writer's: fills of every
// kind, place tags with all fields, actions, morph shapes, fonts and text.
#include <malloc.h>

#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "vizodu/theme/testing/swf_writer.h"

namespace swf_fixtures {

using vlm_theme::testing::BitWriter;
using vlm_theme::testing::Bytes;

struct Mat {
    double sx = 1, sy = 1;
    int32_t tx = 0, ty = 0;
};

inline void write_matrix(BitWriter& w, const Mat& m) {
    if (m.sx != 1 || m.sy != 1) {
        w.bits(1, 1);
        w.bits(31, 5);
        w.sbits(int32_t(m.sx * 65536), 31);
        w.sbits(int32_t(m.sy * 65536), 31);
    } else {
        w.bits(0, 1);
    }
    w.bits(0, 1);
    w.bits(24, 5);
    w.sbits(m.tx, 24);
    w.sbits(m.ty, 24);
}

inline Bytes matrix(const Mat& m) {
    BitWriter w;
    write_matrix(w, m);
    return w.bytes();
}

inline void rgba(Bytes& out, uint32_t c, bool alpha) {
    out.push_back(uint8_t(c >> 24));
    out.push_back(uint8_t(c >> 16));
    out.push_back(uint8_t(c >> 8));
    if (alpha) out.push_back(uint8_t(c));
}

// Fill styles (one each), colours 0xRRGGBBAA.
inline Bytes solid(uint32_t c, bool alpha) {
    Bytes f{0x00};
    rgba(f, c, alpha);
    return f;
}
// Gradient across a square of `size` twips at the origin.
inline Bytes gradient(uint8_t type, int32_t size, std::vector<std::pair<uint8_t, uint32_t>> stops, bool alpha,
                      uint8_t spread = 0) {
    Bytes f{type};
    vlm_theme::testing::append(f, matrix({size / 32768.0, size / 32768.0, size / 2, size / 2}));
    f.push_back(uint8_t((spread << 6) | stops.size()));
    for (auto [ratio, c] : stops) {
        f.push_back(ratio);
        rgba(f, c, alpha);
    }
    if (type == 0x13) vlm_theme::testing::put_u16(f, uint16_t(int16_t(-128)));  // focal -0.5
    return f;
}
inline Bytes bitmap_fill(uint8_t type, uint16_t id, double scale) {
    Bytes f{type};
    vlm_theme::testing::put_u16(f, id);
    vlm_theme::testing::append(f, matrix({scale, scale, 0, 0}));
    return f;
}

// The four straight edges of a rectangle, clockwise from (x0, y0).
inline void rect_edges(BitWriter& w, int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
    const int32_t d[4][2] = {{x1 - x0, 0}, {0, y1 - y0}, {x0 - x1, 0}, {0, y0 - y1}};
    for (auto& e : d) {
        w.bits(1, 1);
        w.bits(1, 1);
        w.bits(14, 4);
        w.bits(1, 1);
        w.sbits(e[0], 16);
        w.sbits(e[1], 16);
    }
}

// Shape records of an axis-aligned rectangle with fill1 = 1 (and line 1
// when `line`), in twips.
inline void rect_records(BitWriter& w, int32_t x0, int32_t y0, int32_t x1, int32_t y1, bool line = false,
                         unsigned fill_bits = 1, unsigned line_bits = 1) {
    w.bits(0, 1);
    w.bits(line ? 0b01101 : 0b00101, 5);
    w.bits(20, 5);
    w.sbits(x0, 20);
    w.sbits(y0, 20);
    w.bits(1, fill_bits);
    if (line) w.bits(1, line_bits);
    rect_edges(w, x0, y0, x1, y1);
}
inline void end_records(BitWriter& w) {
    w.bits(0, 1);
    w.bits(0, 5);
}

// DefineShape body (version 1-4) of a rectangle with the given fill style.
inline Bytes shape(uint16_t id, int version, const Bytes& fill, int32_t x0, int32_t y0, int32_t x1, int32_t y1,
                   const Bytes& line_style = {}) {
    Bytes out;
    vlm_theme::testing::put_u16(out, id);
    vlm_theme::testing::append(out, vlm_theme::testing::rect(x0, x1, y0, y1));
    if (version == 4) {
        vlm_theme::testing::append(out, vlm_theme::testing::rect(x0, x1, y0, y1));
        out.push_back(0);
    }
    out.push_back(1);
    vlm_theme::testing::append(out, fill);
    out.push_back(line_style.empty() ? 0 : 1);
    vlm_theme::testing::append(out, line_style);
    BitWriter w;
    w.bits(1, 4);
    w.bits(1, 4);
    rect_records(w, x0, y0, x1, y1, !line_style.empty());
    end_records(w);
    vlm_theme::testing::append(out, w.bytes());
    return out;
}

struct Place {
    uint16_t depth = 1;
    std::optional<uint16_t> id;
    bool move = false;
    std::optional<Mat> mat;
    std::optional<std::array<int16_t, 8>> cx;  // mult r g b a (8.8), add r g b a
    std::optional<uint16_t> ratio;
    std::optional<std::string> name;
    std::optional<uint16_t> clip_depth;
};
inline Bytes place(const Place& p, bool v3 = false) {
    Bytes out;
    uint8_t f = 0;
    if (p.move) f |= 0x01;
    if (p.id) f |= 0x02;
    if (p.mat) f |= 0x04;
    if (p.cx) f |= 0x08;
    if (p.ratio) f |= 0x10;
    if (p.name) f |= 0x20;
    if (p.clip_depth) f |= 0x40;
    out.push_back(f);
    if (v3) out.push_back(0x01);  // a filter list follows (ignored)
    vlm_theme::testing::put_u16(out, p.depth);
    if (p.id) vlm_theme::testing::put_u16(out, *p.id);
    if (p.mat) vlm_theme::testing::append(out, matrix(*p.mat));
    if (p.cx) {
        BitWriter w;
        w.bits(1, 1);
        w.bits(1, 1);
        w.bits(10, 4);
        for (int i = 0; i < 8; ++i) w.sbits((*p.cx)[i], 10);
        vlm_theme::testing::append(out, w.bytes());
    }
    if (p.ratio) vlm_theme::testing::put_u16(out, *p.ratio);
    if (p.name) {
        out.insert(out.end(), p.name->begin(), p.name->end());
        out.push_back(0);
    }
    if (p.clip_depth) vlm_theme::testing::put_u16(out, *p.clip_depth);
    if (v3) out.insert(out.end(), {1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});  // one blur filter
    return out;
}

// Action bytes; an End action is added.
inline Bytes actions(std::initializer_list<Bytes> list) {
    Bytes out;
    for (const auto& a : list) vlm_theme::testing::append(out, a);
    out.push_back(0);
    return out;
}
inline Bytes act(uint8_t code, Bytes data = {}) {
    Bytes out{code};
    if (code >= 0x80) {
        vlm_theme::testing::put_u16(out, uint16_t(data.size()));
        vlm_theme::testing::append(out, data);
    }
    return out;
}
inline Bytes goto_frame(uint16_t f) {
    Bytes d;
    vlm_theme::testing::put_u16(d, f);
    return act(0x81, d);
}
inline Bytes text_z(const std::string& s) {
    Bytes d(s.begin(), s.end());
    d.push_back(0);
    return d;
}

// DefineFont (1) with one square glyph filling the EM box above the baseline.
inline Bytes font1(uint16_t id) {
    Bytes out;
    vlm_theme::testing::put_u16(out, id);
    vlm_theme::testing::put_u16(out, 2);
    BitWriter w;
    w.bits(1, 4);
    w.bits(0, 4);
    rect_records(w, 0, -1024, 1024, 0, false, 1, 0);
    end_records(w);
    vlm_theme::testing::append(out, w.bytes());
    return out;
}

// DefineFont2 or DefineFont3 (`code` 48 or 75) with two glyphs: 0 fills
// the EM box above the baseline, 1 its lower half; DefineFont3 glyphs are
// drawn at 20 units a font unit.
inline Bytes font23(uint16_t code, uint16_t id, bool wide_offsets) {
    const int32_t em = code == 75 ? 1024 * 20 : 1024;
    std::vector<Bytes> glyphs;
    for (int32_t top : {-em, -em / 2}) {
        BitWriter w;
        w.bits(1, 4);
        w.bits(0, 4);
        rect_records(w, 0, top, em, 0, false, 1, 0);
        end_records(w);
        glyphs.push_back(w.bytes());
    }
    Bytes out;
    vlm_theme::testing::put_u16(out, id);
    out.push_back(wide_offsets ? 0x08 : 0x00);
    out.push_back(0);  // language
    out.insert(out.end(), {2, 's', 'q'});
    vlm_theme::testing::put_u16(out, uint16_t(glyphs.size()));
    const uint32_t entry = wide_offsets ? 4 : 2;
    uint32_t offset = entry * uint32_t(glyphs.size() + 1);
    auto put_offset = [&](uint32_t v) {
        if (wide_offsets)
            vlm_theme::testing::put_u32(out, v);
        else
            vlm_theme::testing::put_u16(out, uint16_t(v));
    };
    for (const auto& g : glyphs) {
        put_offset(offset);
        offset += uint32_t(g.size());
    }
    put_offset(offset);  // the code table
    for (const auto& g : glyphs) vlm_theme::testing::append(out, g);
    out.insert(out.end(), {'A', 'B'});
    return out;
}

// DefineText (code 11, colour RGB) or DefineText2 (code 33, colour RGBA,
// 0xRRGGBBAA) of the given glyphs, each followed by its advance, starting
// at (x, y) twips.
inline Bytes text(uint16_t code, uint16_t id, uint16_t font, uint32_t colour, int16_t x, int16_t y, uint16_t height,
                  const std::vector<std::pair<uint32_t, int16_t>>& glyphs) {
    Bytes out;
    vlm_theme::testing::put_u16(out, id);
    vlm_theme::testing::append(out, vlm_theme::testing::rect(0, 2000, 0, 2000));
    out.push_back(0);   // identity matrix
    out.push_back(1);   // glyph bits
    out.push_back(16);  // advance bits
    out.push_back(0x8F);
    vlm_theme::testing::put_u16(out, font);
    if (code == 33)
        rgba(out, colour, true);
    else
        rgba(out, colour << 8, false);
    vlm_theme::testing::put_u16(out, uint16_t(x));
    vlm_theme::testing::put_u16(out, uint16_t(y));
    vlm_theme::testing::put_u16(out, height);
    out.push_back(uint8_t(glyphs.size()));
    BitWriter w;
    for (auto [index, advance] : glyphs) {
        w.bits(index, 1);
        w.sbits(advance, 16);
    }
    vlm_theme::testing::append(out, w.bytes());
    out.push_back(0);
    return out;
}

// DefineText (1) of `count` copies of glyph 0 at (x, y) twips.
inline Bytes text1(uint16_t id, uint16_t font, uint32_t rgb, int16_t x, int16_t y, uint16_t height, int count,
                   int16_t advance) {
    return text(11, id, font, rgb, x, y, height, std::vector<std::pair<uint32_t, int16_t>>(size_t(count), {0, advance}));
}

// DefineMorphShape (1): a rectangle moving from (x0..x1) to (x0+dx..x1+dx),
// solid colour from `c0` to `c1`.
inline Bytes morph1(uint16_t id, int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t dx, uint32_t c0,
                    uint32_t c1) {
    Bytes out;
    vlm_theme::testing::put_u16(out, id);
    vlm_theme::testing::append(out, vlm_theme::testing::rect(x0, x1, y0, y1));
    vlm_theme::testing::append(out, vlm_theme::testing::rect(x0 + dx, x1 + dx, y0, y1));
    Bytes styles{1, 0x00};
    rgba(styles, c0, true);
    rgba(styles, c1, true);
    styles.push_back(0);  // no lines
    BitWriter s;
    s.bits(1, 4);
    s.bits(0, 4);
    rect_records(s, x0, y0, x1, y1, false, 1, 0);
    end_records(s);
    Bytes start = s.bytes();
    BitWriter e;
    e.bits(0, 4);
    e.bits(0, 4);
    // End edges: a move, then the same four edges.
    e.bits(0, 1);
    e.bits(0b00001, 5);
    e.bits(20, 5);
    e.sbits(x0 + dx, 20);
    e.sbits(y0, 20);
    rect_edges(e, x0 + dx, y0, x1 + dx, y1);
    end_records(e);
    vlm_theme::testing::put_u32(out, uint32_t(styles.size() + start.size()));
    vlm_theme::testing::append(out, styles);
    vlm_theme::testing::append(out, start);
    vlm_theme::testing::append(out, e.bytes());
    return out;
}

// A movie that is cheap to store and dear to draw: one shape of `edges`
// short edges placed `copies` times on a 100 x 100 stage.
inline vlm_theme::testing::SwfMovie heavy_movie(int edges, uint16_t copies) {
    Bytes shape_body;
    vlm_theme::testing::put_u16(shape_body, 1);
    vlm_theme::testing::append(shape_body, vlm_theme::testing::rect(0, 2000, 0, 2000));
    shape_body.push_back(1);
    vlm_theme::testing::append(shape_body, solid(0xFF0000FF, false));
    shape_body.push_back(0);
    BitWriter w;
    w.bits(1, 4);
    w.bits(0, 4);
    w.bits(0, 1);
    w.bits(0b00101, 5);
    w.bits(20, 5);
    w.sbits(0, 20);
    w.sbits(1000, 20);
    w.bits(1, 1);
    for (int i = 0; i < edges; ++i) {
        w.bits(1, 1);
        w.bits(1, 1);
        w.bits(6, 4);
        w.bits(1, 1);
        w.sbits(i % 2 ? 20 : -10, 8);
        w.sbits(i % 2 ? 40 : -40, 8);
    }
    end_records(w);
    vlm_theme::testing::append(shape_body, w.bytes());
    vlm_theme::testing::SwfMovie m;
    m.frame_size = vlm_theme::testing::stage(100, 100);
    m.frame_rate = 24 << 8;
    m.add(9, vlm_theme::testing::set_background_color(255, 255, 255));
    m.add(2, shape_body);
    for (uint16_t d = 1; d <= copies; ++d) m.add(26, vlm_theme::testing::place_object2(d, 1));
    m.show_frame().end();
    return m;
}

// A 100 x 100 stage holding one square and `count` PlaceObject2 tags of
// it, `per_frame` to a frame (0: all in one frame). Compressed, the file
// stays small whatever the count.
inline vlm_theme::testing::SwfMovie many_tag_movie(int count, int per_frame) {
    const Bytes one = vlm_theme::testing::tag(26, vlm_theme::testing::place_object2(1, 1));
    const Bytes frame_end = vlm_theme::testing::tag(1, {});
    Bytes body;
    body.reserve(size_t(count) * (one.size() + 1));
    for (int i = 0; i < count; ++i) {
        vlm_theme::testing::append(body, one);
        if (per_frame > 0 && i % per_frame == per_frame - 1) vlm_theme::testing::append(body, frame_end);
    }
    vlm_theme::testing::SwfMovie m;
    m.frame_size = vlm_theme::testing::stage(100, 100);
    m.add(9, vlm_theme::testing::set_background_color(255, 255, 255));
    m.add(2, vlm_theme::testing::define_shape_rect(1, 0, 1000, 0, 1000, 0xFF0000FF));
    m.raw(body);
    m.end();
    return m;
}

// Resident memory now, in MiB, after the allocator gives back what it can.
inline double resident_mib() {
    malloc_trim(0);
    std::ifstream in("/proc/self/status");
    for (std::string line; std::getline(in, line);)
        if (line.starts_with("VmRSS:")) return std::stod(line.substr(6)) / 1024;
    return 0.0;
}

// Resident memory a call adds at its peak, in MiB.
inline long peak_added_mib(const std::function<void()>& f) {
    auto status_kb = [](const std::string& key) {
        std::ifstream in("/proc/self/status");
        for (std::string line; std::getline(in, line);)
            if (line.starts_with(key)) return std::stol(line.substr(key.size()));
        return 0L;
    };
    malloc_trim(0);
    std::ofstream("/proc/self/clear_refs") << "5";  // the peak starts again from now
    const long before = status_kb("VmRSS:");
    f();
    return (status_kb("VmHWM:") - before) / 1024;
}

}  // namespace swf_fixtures
