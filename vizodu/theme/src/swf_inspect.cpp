/*
 * Tells how large a Flash movie's picture is and pulls the single still bitmap out of movies that
 * are just one picture. The size and bitmap searches both walk the root tags after swf::read_body,
 * give up on tags that mark a movie as dynamic, and then replay the root placements through
 * read_root_placements to see whether anything moves and where shapes land on the stage. Bits
 * decodes the bit-packed matrices and colour transforms that this replay compares. Finding the
 * bitmap and decoding its pixels are separate steps, so a caller can learn size and placement
 * without paying for the decode.
 */
#include "vizodu/theme/swf_inspect.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <map>
#include <vector>

#include "common/log.h"
#include "vizodu/theme/swf.h"

namespace vlm_theme {

namespace {

constexpr std::string_view kSwfInspectTarget = "vlm_theme";
// Stands in when the header or stage rectangle cannot be read, or when the stage is under one
// pixel on a side.
constexpr SizePx kDefaultStage{1024, 768};

// Sprites, morph shapes, shared assets and scripts: the movie is more than
// one picture.
bool is_dynamic_tag(uint16_t code) {
    // In the SWF tag numbering these include DefineSprite (39), the morph shapes (46, 84), asset
    // export and import (56, 57) and script blocks (59, 82). One such tag is enough to stop
    // treating the movie as a still.
    switch (code) {
        case 39: case 46: case 56: case 57: case 59: case 72: case 82: case 84: return true;
        default: return false;
    }
}

bool is_bitmap_tag(uint16_t code) { return code == 20 || code == 21 || code == 35 || code == 36 || code == 90; }

// SWF rectangles are in twips, 20 to the pixel. Fractions are cut off, so 4010 twips give 200
// pixels, and a side under 20 twips gives no size rather than a zero one.
std::optional<SizePx> size_of(const swf::Rect& r) {
    if (r.width() < 20 || r.height() < 20) return std::nullopt;
    return SizePx{uint32_t(r.width() / 20), uint32_t(r.height() / 20)};
}

bool is_shape_tag(uint16_t code) { return code == 2 || code == 22 || code == 32 || code == 67 || code == 83; }

// Bits most significant first; reads past the end give zeros.
class Bits {
public:
    explicit Bits(std::span<const uint8_t> data, size_t byte = 0) : data_(data), pos_(uint64_t(byte) * 8) {}
    // The position advances even past the end of the data, so byte() can come out larger than the
    // span. Callers that index with it must compare it with the size first, as bitmap_fills does.
    uint32_t u(unsigned n) {
        uint32_t v = 0;
        for (unsigned i = 0; i < n; ++i, ++pos_) {
            const uint64_t at = pos_ / 8;
            if (at >= data_.size()) {
                v <<= 1;
                continue;
            }
            v = (v << 1) | ((data_[at] >> (7 - pos_ % 8)) & 1);
        }
        return v;
    }
    // Sign-extends an n-bit two's complement value. With n = 5 the bits 11110 are 30, the top bit
    // is set, and or-ing in the ones above bit 4 gives -2. Widths 0 and 32 return early because
    // the shifts below would be out of range for them.
    int32_t s(unsigned n) {
        const uint32_t v = u(n);
        if (n == 0 || n >= 32) return int32_t(v);
        return (v >> (n - 1)) & 1 ? int32_t(v | ~((uint32_t(1) << n) - 1)) : int32_t(v);
    }
    // Rounds up to the next byte boundary and leaves an aligned position alone: bit 13 becomes 16,
    // bit 16 stays 16.
    void align() { pos_ = (pos_ + 7) / 8 * 8; }
    size_t byte() const { return size_t(pos_ / 8); }

private:
    std::span<const uint8_t> data_;
    uint64_t pos_;
};

// A placement's MATRIX in twips and 16.16 fixed point, and its colour
// transform as stored.
struct Placement {
    uint16_t character = 0;
    std::array<int32_t, 6> matrix{1 << 16, 0, 0, 1 << 16, 0, 0};  // a, b, c, d, tx, ty
    // Four multipliers, where 256 means 1.0, followed by four addends.
    std::array<int32_t, 8> cxform{256, 256, 256, 256, 0, 0, 0, 0};
    // Movement is detected with this comparison, so a change of colour or transparency counts as
    // much as a change of position.
    bool operator==(const Placement&) const = default;
};

// Overwrites the whole matrix: a part the record leaves out goes back to identity and does not
// keep what the placement had before. Leaves the reader on a byte boundary, which callers rely on
// to find the data that follows.
void read_matrix(Bits& b, Placement& p) {
    auto& m = p.matrix;
    m = {1 << 16, 0, 0, 1 << 16, 0, 0};
    // Scale and rotation are optional, each behind its own flag bit; the translation below has no
    // flag and is read every time, possibly with a width of 0 bits.
    if (b.u(1)) {
        const unsigned n = b.u(5);
        m[0] = b.s(n);
        m[3] = b.s(n);
    }
    if (b.u(1)) {
        const unsigned n = b.u(5);
        m[1] = b.s(n);
        m[2] = b.s(n);
    }
    const unsigned n = b.u(5);
    m[4] = b.s(n);
    m[5] = b.s(n);
    b.align();
}

void read_cxform(Bits& b, Placement& p, bool alpha) {
    auto& c = p.cxform;
    c = {256, 256, 256, 256, 0, 0, 0, 0};
    // The add flag is stored before the multiply flag, yet the multiply terms come first in the
    // data. Swapping either pair would misread the record.
    const bool add = b.u(1), mult = b.u(1);
    const unsigned n = b.u(4);
    // Without alpha the fourth multiplier stays 256 and the fourth addend 0, so both forms compare
    // on equal terms.
    const int parts = alpha ? 4 : 3;
    if (mult)
        for (int i = 0; i < parts; ++i) c[size_t(i)] = b.s(n);
    if (add)
        for (int i = 0; i < parts; ++i) c[size_t(4 + i)] = b.s(n);
    b.align();
}

// The bitmaps a shape's fill styles draw (its first style list; styles
// that shape records bring later are not read).
std::vector<uint16_t> bitmap_fills(uint16_t code, swf::Bytes b) {
    std::vector<uint16_t> ids;
    const int version = code == 2 ? 1 : code == 22 ? 2 : code == 83 ? 4 : 3;
    if (b.size() < 3) return ids;
    // Skips the 2-byte shape id and the bounds, whose length follows from their first byte.
    size_t at = 2 + swf::rect_bytes(b[2]);
    if (version == 4) {
        if (at >= b.size()) return ids;
        // DefineShape4 has a second rectangle for the edge bounds and a flags byte before its fill
        // styles.
        at += swf::rect_bytes(b[at]) + 1;
    }
    if (at >= b.size()) return ids;
    size_t count = b[at++];
    // From DefineShape2 on, a count byte of 255 means that the real count follows in 16 bits. In a
    // plain DefineShape it is just 255.
    if (count == 0xFF && version >= 2) {
        if (at + 2 > b.size()) return ids;
        count = swf::u16le(b.data() + at);
        at += 2;
    }
    // Colours are RGBA from DefineShape3 on and RGB before.
    const size_t colour = version >= 3 ? 4 : 3;
    for (size_t i = 0; i < count && at < b.size(); ++i) {
        const uint8_t type = b[at++];
        // The matrix is decoded into this throwaway only to learn where it ends.
        Placement skip;
        if (type == 0x00) {
            at += colour;
        } else if (type == 0x10 || type == 0x12 || type == 0x13) {
            Bits bits(b, at);
            read_matrix(bits, skip);
            at = bits.byte();
            if (at >= b.size()) break;
            // One byte whose low four bits count the gradient stops, then a ratio byte and a
            // colour per stop; the focal form (0x13) adds a 2-byte focal point. Two stops in a
            // DefineShape3 take 1 + 2 * 5 = 11 bytes.
            at += 1 + size_t(b[at] & 0x0F) * (1 + colour) + (type == 0x13 ? 2 : 0);
        } else if (type >= 0x40 && type <= 0x43) {
            if (at + 2 > b.size()) break;
            ids.push_back(swf::u16le(b.data() + at));
            Bits bits(b, at + 2);
            read_matrix(bits, skip);
            at = bits.byte();
        } else {
            break;  // not a fill style: the rest cannot be read
        }
    }
    return ids;
}

// What the root timeline shows, read from its placements: whether the
// picture moves (a depth changes between two frames that show something),
// the twips rectangle its shapes cover in the first frame that shows any,
// and the one their own bounds cover.
struct RootPlacements {
    bool moves = false;
    // `shown` is after the placement matrices and `own` is before them. Both cover the same
    // shapes, so they can be compared side by side, and both stay empty when no known shape is
    // placed.
    std::optional<swf::Rect> shown, own;
};

swf::Rect join(const std::optional<swf::Rect>& a, const swf::Rect& b) {
    if (!a) return b;
    return swf::Rect{std::min(a->xmin, b.xmin), std::max(a->xmax, b.xmax), std::min(a->ymin, b.ymin),
                     std::max(a->ymax, b.ymax)};
}

// With `only` given, the rectangles count only the shapes it names while
// any of them is shown.
RootPlacements read_root_placements(swf::Bytes body, size_t first, const std::vector<uint16_t>& only = {}) {
    RootPlacements out;
    // Keyed by character id. emplace keeps the first definition when an id comes twice.
    std::map<uint16_t, swf::Rect> shapes;
    // The display list, keyed by depth.
    std::map<uint16_t, Placement> list;
    std::map<uint16_t, std::optional<Placement>> touched;  // as each depth was at the last ShowFrame
    bool shown_before = false;
    // Must run before each edit of `list`. Only the first call for a depth since the last
    // ShowFrame records anything, so the saved state is the one last shown and not an intermediate
    // one.
    auto before_change = [&](uint16_t depth) {
        if (touched.contains(depth)) return;
        auto it = list.find(depth);
        touched[depth] = it == list.end() ? std::nullopt : std::optional<Placement>(it->second);
    };
    auto covered = [&] {
        const auto counted = [&](uint16_t id) { return std::find(only.begin(), only.end(), id) != only.end(); };
        // The filter applies only if a named shape is on the list right now. With `only` empty, or
        // none of its shapes placed, all placed shapes count.
        const bool restricted = std::any_of(list.begin(), list.end(), [&](const auto& e) {
            return shapes.contains(e.second.character) && counted(e.second.character);
        });
        for (const auto& [depth, p] : list) {
            auto shape = shapes.find(p.character);
            if (shape == shapes.end() || (restricted && !counted(p.character))) continue;
            const auto& m = p.matrix;
            const swf::Rect& s = shape->second;
            double x0 = 1e18, y0 = 1e18, x1 = -1e18, y1 = -1e18;
            // All four corners are transformed because rotation or mirroring can make any of them
            // the new extreme. The result is the upright box around them.
            for (double x : {double(s.xmin), double(s.xmax)})
                for (double y : {double(s.ymin), double(s.ymax)}) {
                    // The linear terms are 16.16 fixed point, hence the division by 65536, while
                    // tx and ty are already twips. A scale of 32768 with tx 100 takes x = 400 to
                    // 300.
                    const double px = (m[0] * x + m[2] * y) / 65536.0 + m[4];
                    const double py = (m[1] * x + m[3] * y) / 65536.0 + m[5];
                    x0 = std::min(x0, px), y0 = std::min(y0, py), x1 = std::max(x1, px), y1 = std::max(y1, py);
                }
            // Keeps extreme matrices within int32_t; even the difference of two clamped edges, at
            // most 2e9, still fits.
            auto clamp = [](double v) { return int32_t(std::clamp(std::round(v), -1e9, 1e9)); };
            out.shown = join(out.shown, swf::Rect{clamp(x0), clamp(x1), clamp(y0), clamp(y1)});
            out.own = join(out.own, s);
        }
    };

    swf::TagReader tags(body, first);
    while (auto tag = tags.next()) {
        if (tag->code == swf::tag::kEnd) break;
        const auto b = tag->body;
        if (is_shape_tag(tag->code) && b.size() >= 3 && b.size() >= swf::rect_bytes(b[2]) + 2) {
            if (auto r = swf::read_rect(b.subspan(2))) shapes.emplace(swf::u16le(b.data()), *r);
        } else if (tag->code == 4 && b.size() >= 4) {  // PlaceObject
            const uint16_t depth = swf::u16le(b.data() + 2);
            before_change(depth);
            Placement p;
            p.character = swf::u16le(b.data());
            Bits bits(b, 4);
            read_matrix(bits, p);
            // The colour transform of a PlaceObject is optional, shown only by bytes left after
            // the matrix, and has no alpha terms.
            if (bits.byte() < b.size()) read_cxform(bits, p, false);
            list[depth] = p;
        } else if ((tag->code == 26 || tag->code == 70) && b.size() >= 3 + (tag->code == 70 ? 1 : 0)) {
            // PlaceObject2 and PlaceObject3.
            const uint8_t flags = b[0];
            // PlaceObject3 has a second flags byte before the depth.
            size_t at = tag->code == 70 ? 2 : 1;
            const bool class_name = tag->code == 70 && (b[1] & 0x08);
            const uint16_t depth = swf::u16le(b.data() + at);
            at += 2;
            // A zero-terminated class name may sit here and has to be skipped to reach the fields
            // behind it. If the terminator is missing, `at` ends past the data and the later reads
            // find nothing or zeros.
            if (class_name || (tag->code == 70 && (b[1] & 0x10) && (flags & 0x02))) {
                while (at < b.size() && b[at] != 0) ++at;
                ++at;
            }
            before_change(depth);
            auto it = list.find(depth);
            // The move flag (0x01) starts from what the depth holds, so fields the tag leaves out
            // are inherited. Without it the placement starts from the defaults.
            Placement p = it != list.end() && (flags & 0x01) ? it->second : Placement{};
            if (flags & 0x02) {
                if (at + 2 > b.size()) continue;
                p.character = swf::u16le(b.data() + at);
                at += 2;
            }
            Bits bits(b, at);
            if (flags & 0x04) read_matrix(bits, p);
            if (flags & 0x08) read_cxform(bits, p, true);
            // A tag that names no character and finds its depth empty has nothing to change, so it
            // adds no entry.
            if ((flags & 0x02) || it != list.end()) list[depth] = p;
        } else if ((tag->code == 5 && b.size() >= 4) || (tag->code == 28 && b.size() >= 2)) {
            // RemoveObject stores a character id before the depth, RemoveObject2 the depth alone.
            const uint16_t depth = swf::u16le(b.data() + (tag->code == 5 ? 2 : 0));
            before_change(depth);
            list.erase(depth);
        } else if (tag->code == swf::tag::kShowFrame) {
            // Compares end state with end state: a picture removed and placed again unchanged
            // within one frame is not movement, while one that is gone at a later ShowFrame is.
            for (const auto& [depth, was] : touched) {
                auto it = list.find(depth);
                const std::optional<Placement> now = it == list.end() ? std::nullopt : std::optional(it->second);
                if (shown_before && now != was) {
                    out.moves = true;
                    return out;
                }
            }
            touched.clear();
            // Set after the comparison above, so the placements that build the first visible frame
            // do not count as movement. It also makes covered() run just once.
            if (!list.empty() && !shown_before) {
                shown_before = true;
                covered();
            }
        }
    }
    return out;
}

// True when the movie shows its shapes elsewhere than at their own bounds.
bool shown_off_own_bounds(const RootPlacements& placements) {
    if (!placements.shown || !placements.own) return false;
    const swf::Rect &s = *placements.shown, &o = *placements.own;
    // Differences under 20 twips, one pixel, are taken as rounding. The subtraction is done in 64
    // bits so that far-apart edges cannot overflow.
    auto near = [](int32_t a, int32_t b) { return std::abs(int64_t(a) - b) < 20; };
    return !(near(s.xmin, o.xmin) && near(s.xmax, o.xmax) && near(s.ymin, o.ymin) && near(s.ymax, o.ymax));
}

}  // namespace

// The stage rectangle is the first thing in the movie body, so no tags need to be read.
SizePx read_swf_stage_size(std::span<const uint8_t> movie) {
    auto body = swf::read_body(movie);
    if (!body || body->bytes.size() < 8) return kDefaultStage;
    auto rect = swf::read_rect(body->bytes);
    if (!rect) return kDefaultStage;
    return size_of(*rect).value_or(kDefaultStage);
}

// Prefers the bounds of the first usable DefineShape over the stage: bounds of 12800 by 9600 twips
// give 640 by 480, whatever the stage says. Falls back to the stage size for dynamic or moving
// movies and when no such shape has a usable size.
SizePx get_swf_content_size(std::span<const uint8_t> movie) {
    auto body = swf::read_body(movie);
    if (!body || body->bytes.size() <= 7) return read_swf_stage_size(movie);
    auto first = swf::first_tag_offset(body->bytes);
    if (!first) return read_swf_stage_size(movie);
    std::optional<std::pair<uint16_t, swf::Rect>> main_shape;
    swf::TagReader tags(body->bytes, *first);
    // The scan goes on after the main shape is found, because a later dynamic tag still overrules
    // it.
    while (auto tag = tags.next()) {
        if (tag->code == swf::tag::kEnd) break;
        if (is_dynamic_tag(tag->code)) return read_swf_stage_size(movie);
        if ((tag->code == swf::tag::kDefineShape || tag->code == 67) && !main_shape && tag->complete &&
            tag->body.size() >= 4) {
            const auto bounds = tag->body.subspan(2);
            if (tag->body.size() >= swf::rect_bytes(bounds[0]) + 2) {
                if (auto r = swf::read_rect(bounds)) main_shape = std::pair{swf::u16le(tag->body.data()), *r};
            }
        }
    }
    // A movie that moves its shapes shows its picture across its stage.
    if (main_shape && read_root_placements(body->bytes, *first).moves) return read_swf_stage_size(movie);
    if (main_shape) {
        if (auto size = size_of(main_shape->second)) {
            vlm::log::debug(kSwfInspectTarget, "get_swf_content_size: usando ShapeBounds del DefineShape principal",
                            {{"w", size->first}, {"h", size->second}, {"char_id", main_shape->first}});
            return *size;
        }
    }
    return read_swf_stage_size(movie);
}

// Gives nothing unless the movie comes down to one still picture. Several bitmaps are accepted in
// a single-frame movie, where the largest is taken, and several frames are accepted with a single
// bitmap, provided that the root placements do not move.
std::optional<StaticSwfBitmap> find_static_swf_bitmap(std::span<const uint8_t> movie) {
    auto body = swf::read_body(movie);
    if (!body || body->bytes.size() < 8) return std::nullopt;
    auto first = swf::first_tag_offset(body->bytes);
    if (!first) return std::nullopt;
    // The header's frame count is the 16-bit field right before the first tag.
    const uint16_t header_frames = swf::u16le(body->bytes.data() + *first - 2);

    size_t bitmaps = 0, shown = 0;
    std::optional<swf::Tag> candidate;
    // The shapes that draw each bitmap, and the first DefineShape, whose
    // bounds give the movie's content size.
    std::map<uint16_t, std::vector<uint16_t>> drawn_by;
    std::optional<uint16_t> main_shape;
    swf::TagReader tags(body->bytes, *first);
    // Takes the larger of the declared count and the ShowFrame tags met so far, so a header that
    // declares too few frames does not make an animation look still.
    auto frames = [&] { return std::max<size_t>(header_frames, shown); };
    auto animated_warning = [&] {
        vlm::log::warn(kSwfInspectTarget,
                       "try_extract_static_swf: SWF con varios frames y varios bitmaps — se mantiene animado "
                       "para el reproductor SWF",
                       {{"frame_count", frames()}, {"bitmap_count", bitmaps}});
    };
    while (auto tag = tags.next()) {
        if (tag->code == swf::tag::kEnd) break;
        if (tag->code == swf::tag::kShowFrame) ++shown;
        if (is_dynamic_tag(tag->code)) {
            if (frames() >= 2 && bitmaps >= 2) animated_warning();
            return std::nullopt;
        }
        if (is_bitmap_tag(tag->code)) {
            ++bitmaps;
            // The longest tag by declared length wins and the earlier one keeps a tie.
            // Completeness is checked after the loop, so a truncated winner ends the search
            // instead of giving way to a smaller bitmap.
            if (!candidate || tag->length > candidate->length) candidate = *tag;
        }
        if (is_shape_tag(tag->code) && tag->complete && tag->body.size() >= 2) {
            const uint16_t id = swf::u16le(tag->body.data());
            for (uint16_t bitmap : bitmap_fills(tag->code, tag->body)) drawn_by[bitmap].push_back(id);
            if (!main_shape && (tag->code == swf::tag::kDefineShape || tag->code == 67) && tag->body.size() >= 4)
                main_shape = id;
        }
    }
    if (frames() >= 2 && bitmaps >= 2) {
        animated_warning();
        return std::nullopt;
    }
    if (!candidate || !candidate->complete) return std::nullopt;
    // Where the shapes that draw the picture show it: other shapes beside
    // them do not stretch it.
    const std::vector<uint16_t> drawers =
        candidate->body.size() >= 2 ? drawn_by[swf::u16le(candidate->body.data())] : std::vector<uint16_t>{};
    const RootPlacements placements = read_root_placements(body->bytes, *first, drawers);
    if (placements.moves) {
        vlm::log::warn(kSwfInspectTarget,
                       "try_extract_static_swf: SWF cuyo bitmap se mueve entre frames — se mantiene animado "
                       "para el reproductor SWF",
                       {{"frame_count", frames()}, {"bitmap_count", bitmaps}});
        return std::nullopt;
    }
    // The tag body is copied into the result, which therefore does not depend on the local `body`.
    StaticSwfBitmap still{candidate->code, std::vector<uint8_t>(candidate->body.begin(), candidate->body.end()),
                          swf::swf_bitmap_size(candidate->code, candidate->body), std::nullopt};
    // A picture drawn by another shape than the one that gives the content
    // size is placed by where the movie shows it, whatever its own bounds.
    const bool drawn_elsewhere = !drawers.empty() && main_shape &&
                                 std::find(drawers.begin(), drawers.end(), *main_shape) == drawers.end();
    if (placements.shown && (drawn_elsewhere || shown_off_own_bounds(placements))) {
        // Where the stage shows it, in pixels from the stage's top-left corner.
        const auto stage = swf::read_rect(body->bytes);
        // The stage rectangle need not start at 0, so its origin is subtracted. With a stage xmin
        // of 200 and a shown xmin of 600, the picture starts at 20.0 pixels.
        const int64_t x0 = stage ? stage->xmin : 0, y0 = stage ? stage->ymin : 0;
        const swf::Rect& r = *placements.shown;
        // Under one pixel on a side `placed` stays empty. Otherwise fractions of a pixel are kept,
        // unlike in size_of.
        if (r.width() >= 20 && r.height() >= 20)
            still.placed = StillPlacement{float(r.xmin - x0) / 20.0f, float(r.ymin - y0) / 20.0f,
                                          float(r.width()) / 20.0f, float(r.height()) / 20.0f};
    }
    return still;
}

std::optional<swf::RgbaImage> decode_static_swf_bitmap(const StaticSwfBitmap& bitmap) {
    std::optional<swf::RgbaImage> img;
    // 20 and 36 are the two lossless tags; the other codes that find_static_swf_bitmap can return
    // are JPEG based.
    if (bitmap.code == 20 || bitmap.code == 36)
        img = swf::decode_swf_lossless_bitmap(bitmap.code, bitmap.body);
    else
        img = swf::decode_swf_jpeg_bitmap(bitmap.code, bitmap.body);
    if (!img) return std::nullopt;
    vlm::log::warn(kSwfInspectTarget, "try_extract_static_swf: bitmap extraído a tamaño natural",
                   {{"img_w", img->width}, {"img_h", img->height}});
    return img;
}

std::optional<swf::RgbaImage> try_extract_static_swf(std::span<const uint8_t> movie) {
    auto bitmap = find_static_swf_bitmap(movie);
    if (!bitmap) return std::nullopt;
    return decode_static_swf_bitmap(*bitmap);
}

}  // namespace vlm_theme
