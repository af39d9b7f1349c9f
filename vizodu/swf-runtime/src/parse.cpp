// Reading a movie's characters and timelines from its body. The readers
// never go past the data: a short read yields zeros and marks the reader
// as overrun, and the tag being read is dropped.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <unordered_map>

#include "common/log.h"
#include "vizodu/swf-runtime/src/movie.h"
#include "vizodu/swf-runtime/src/script.h"
#include "vizodu/theme/swf.h"
#include "vizodu/theme/swf_bitmap.h"

// GCC 12 reports false uninitialised uses when moving std::variant and
// std::optional members of the frame-control records built here (Clang,
// which builds the fuzzers, has no such warning).
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

namespace vlm_swf_runtime {

namespace {

// Turns an inflated movie body into a Movie: a character dictionary plus timelines of control
// tags. A Reader takes bytes and bit fields from one tag's data, and the free read functions build
// shapes, fonts, texts, buttons and action lists on top of it. parse_movie reads the header,
// fetches the JPEG tables in a first pass, then lets Parser::walk go through the tags; walk calls
// define for characters, and define calls walk again for a sprite's own timeline. Tag, picture and
// definition counters live in Parser and span the whole movie, nested sprites included, so a limit
// cannot be escaped by nesting.
class Reader {
public:
    explicit Reader(Bytes data) : d_(data) {}
    bool overrun() const { return overrun_; }
    size_t pos() const { return pos_; }
    size_t left() const { return pos_ < d_.size() ? d_.size() - pos_ : 0; }
    // Clamped because subspan with an offset beyond the data is undefined behaviour.
    Bytes rest() const { return d_.subspan(std::min(pos_, d_.size())); }
    // Drops the unread bits of the current byte; pos_ already points past that byte, so nothing
    // else has to move.
    void align() { bit_ = 0; }
    uint8_t u8() {
        align();
        if (pos_ >= d_.size()) {
            overrun_ = true;
            return 0;
        }
        return d_[pos_++];
    }
    uint16_t u16() {
        // The low byte is read in its own statement because the operands of | have no fixed order
        // of evaluation; in one expression the two bytes could swap.
        uint16_t lo = u8();
        return uint16_t(lo | (u8() << 8));
    }
    int16_t s16() { return int16_t(u16()); }
    uint32_t u32() {
        uint32_t lo = u16();
        return lo | (uint32_t(u16()) << 16);
    }
    // Bits come from the most significant end of each byte, and a field may straddle bytes. With
    // 0xB4 (10110100), bits(3) gives 101 = 5 and leaves 10100 for the next call. Running out in
    // the middle of a field returns 0, not the bits gathered so far. n must not exceed 32, the
    // width of the result.
    uint32_t bits(unsigned n) {
        uint32_t v = 0;
        for (unsigned i = 0; i < n; ++i) {
            if (bit_ == 0) {
                if (pos_ >= d_.size()) {
                    overrun_ = true;
                    return 0;
                }
                cur_ = d_[pos_++];
                bit_ = 8;
            }
            --bit_;
            v = (v << 1) | ((cur_ >> bit_) & 1u);
        }
        return v;
    }
    // Two's complement of n bits: if the top bit of the field is set, the bits above it are filled
    // with ones. The five bits 10100 are 20, bit 16 is set, so the result is 20 - 32 = -12. A
    // width of 32 needs no extension and must skip the shift, which would be undefined.
    int32_t sbits(unsigned n) {
        if (n == 0) return 0;
        uint32_t v = bits(n);
        if (n < 32 && (v & (1u << (n - 1)))) v |= ~((1u << n) - 1);
        return int32_t(v);
    }
    bool flag() { return bits(1) != 0; }
    // Reads up to a zero byte and steps over it. A string that meets the end of the data first is
    // still returned, but counts as an overrun.
    std::string str() {
        align();
        std::string s;
        while (pos_ < d_.size() && d_[pos_] != 0) s.push_back(char(d_[pos_++]));
        if (pos_ >= d_.size())
            overrun_ = true;
        else
            ++pos_;
        return s;
    }
    // Asking for more than is left moves to the end and marks the overrun, so a loop testing
    // overrun() stops instead of reading on from a wrong place.
    void skip(size_t n) {
        align();
        if (n > left()) {
            overrun_ = true;
            pos_ = d_.size();
        } else {
            pos_ += n;
        }
    }
    // Braced initialisers are evaluated left to right, which is what keeps the channels in stored
    // order; the same calls as ordinary function arguments would have no such guarantee.
    Rgba rgb() { return Rgba{u8(), u8(), u8(), 255}; }
    Rgba rgba() { return Rgba{u8(), u8(), u8(), u8()}; }
    // Scale and rotation pairs are optional, each with its own bit width, and hold 16.16 fixed
    // point: a stored 98304 is 1.5. The translation is present in every matrix, in whole units; a
    // width of 0 reads no bits and gives 0.
    Matrix matrix() {
        align();
        Matrix m;
        if (flag()) {
            unsigned n = bits(5);
            m.a = sbits(n) / 65536.0;
            m.d = sbits(n) / 65536.0;
        }
        if (flag()) {
            unsigned n = bits(5);
            m.b = sbits(n) / 65536.0;
            m.c = sbits(n) / 65536.0;
        }
        unsigned n = bits(5);
        m.tx = sbits(n);
        m.ty = sbits(n);
        align();
        return m;
    }
    ColorTransform cxform(bool alpha) {
        align();
        ColorTransform t;
        // The flag for the added terms comes first, yet the multipliers are stored before the
        // added terms, hence the swapped order of the two loops below. Multipliers are 8.8 fixed
        // point: 128 is 0.5.
        const bool has_add = flag(), has_mult = flag();
        const unsigned n = bits(4);
        const int channels = alpha ? 4 : 3;
        if (has_mult)
            for (int i = 0; i < channels; ++i) t.mult[i] = sbits(n) / 256.0;
        if (has_add)
            for (int i = 0; i < channels; ++i) t.add[i] = sbits(n);
        align();
        return t;
    }
    // Steps over a rectangle: a five-bit width, then four fields of that width. It has to be
    // decoded this far because its length depends on the width.
    void rect() {
        align();
        unsigned n = bits(5);
        for (int i = 0; i < 4; ++i) sbits(n);
        align();
    }

private:
    Bytes d_;
    bool overrun_ = false;
    size_t pos_ = 0;
    uint8_t cur_ = 0;
    unsigned bit_ = 0;
};

// Touches A to Z only, independent of the locale, so bytes of multi-byte characters pass through
// unchanged.
std::string lower(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return s;
}

// ----- shapes -----

FillStyle read_fill(Reader& r, int version, bool morph, FillStyle* end) {
    // `f` is the fill, or the start of a morph; `e` is the morph's end. In a morph each start
    // value is followed directly by its end value, so the two are filled in alternation and cannot
    // be read one after the other.
    FillStyle f, e;
    const uint8_t type = r.u8();
    if (type == 0x00) {
        f.kind = FillStyle::Kind::Solid;
        f.colour = (version >= 3 || morph) ? r.rgba() : r.rgb();
        if (morph) e.colour = r.rgba();
    } else if (type == 0x10 || type == 0x12 || type == 0x13) {
        f.kind = type == 0x10 ? FillStyle::Kind::Linear : type == 0x12 ? FillStyle::Kind::Radial : FillStyle::Kind::Focal;
        f.matrix = r.matrix();
        if (morph) e.matrix = r.matrix();
        r.align();
        const uint8_t head = r.u8();
        f.spread = (head >> 6) & 3;
        // A plain gradient keeps its count in the low four bits under the spread mode: 0x42 is
        // spread 1 (reflect) with 2 stops. A morph gradient uses the whole byte as the count.
        const unsigned count = morph ? head : (head & 0x0F);
        for (unsigned i = 0; i < count && !r.overrun(); ++i) {
            GradientStop s;
            s.offset = r.u8() / 255.0;
            s.colour = (version >= 3 || morph) ? r.rgba() : r.rgb();
            f.stops.push_back(s);
            if (morph) {
                GradientStop t;
                t.offset = r.u8() / 255.0;
                t.colour = r.rgba();
                e.stops.push_back(t);
            }
        }
        // 8.8 fixed point, so 128 is a focal point halfway to the edge; the clamp keeps it within
        // the gradient's circle.
        if (type == 0x13) f.focal = std::clamp(r.s16() / 256.0, -1.0, 1.0);
        if (morph && type == 0x13) e.focal = std::clamp(r.s16() / 256.0, -1.0, 1.0);
    } else if (type >= 0x40 && type <= 0x43) {
        f.kind = FillStyle::Kind::Bitmap;
        f.bitmap_id = r.u16();
        // Bit 0 of the type chooses clipping over repeating, bit 1 turns smoothing off: 0x41 is
        // clipped and smoothed, 0x42 repeated and unsmoothed.
        f.repeat = type == 0x40 || type == 0x42;
        f.smooth = type == 0x40 || type == 0x41;
        f.matrix = r.matrix();
        if (morph) e.matrix = r.matrix();
    } else {
        // Unknown fill: drawn as nothing visible.
        f.colour = Rgba{0, 0, 0, 0};
    }
    // What a morph stores once is copied to the end fill, so both ends have the same kind and the
    // same number of stops, and can be paired stop by stop.
    if (end) {
        e.kind = f.kind;
        e.spread = f.spread;
        e.bitmap_id = f.bitmap_id;
        e.repeat = f.repeat;
        e.smooth = f.smooth;
        if (e.stops.size() != f.stops.size()) e.stops = f.stops;
        *end = e;
    }
    return f;
}

// A byte of 0xFF announces a 16-bit count where that is allowed: FF 2C 01 is 300. Without
// `extended`, 255 is the count itself.
uint32_t read_count(Reader& r, bool extended) {
    uint32_t n = r.u8();
    if (n == 0xFF && extended) n = r.u16();
    return n;
}

// Appends to `out` and never clears it: style arrays that turn up in the middle of a shape go onto
// the same list. The count is not believed beyond the data; the loop ends at the first overrun.
// `end` receives one entry for each one added to `out`, which keeps the morph's lists parallel.
void read_fills(Reader& r, int version, std::vector<FillStyle>& out, bool morph = false,
                std::vector<FillStyle>* end = nullptr) {
    const uint32_t n = read_count(r, version >= 2 || morph);
    for (uint32_t i = 0; i < n && !r.overrun(); ++i) {
        FillStyle e;
        out.push_back(read_fill(r, version, morph, end ? &e : nullptr));
        if (end) end->push_back(e);
    }
}

void read_lines(Reader& r, int version, std::vector<LineStyle>& out, bool morph = false,
                std::vector<LineStyle>* end = nullptr) {
    const uint32_t n = read_count(r, version >= 2 || morph);
    for (uint32_t i = 0; i < n && !r.overrun(); ++i) {
        LineStyle l, e;
        l.width = r.u16();
        if (morph) e.width = r.u16();
        // From here on a line has two bytes of cap, join and scaling flags. Those not used are
        // still read, as every later field depends on the position.
        if (version >= 4) {
            r.align();
            r.bits(2);  // start cap
            const uint32_t join = r.bits(2);
            const bool has_fill = r.flag();
            r.bits(3);
            r.bits(5);
            r.bits(1);
            r.bits(2);  // end cap
            l.round_join = e.round_join = join == 0;
            // Join style 2 carries an extra 16-bit value, which must be consumed or the colour
            // after it would be read two bytes early.
            if (join == 2) r.u16();
            if (has_fill) {
                FillStyle fe;
                l.fill = read_fill(r, version, morph, morph ? &fe : nullptr);
                if (morph) e.fill = fe;
                // No colour is stored beside a fill, so the line gets opaque black in that field.
                l.colour = e.colour = Rgba{0, 0, 0, 255};
            } else {
                l.colour = r.rgba();
                if (morph) e.colour = r.rgba();
            }
        } else {
            l.colour = (version >= 3 || morph) ? r.rgba() : r.rgb();
            if (morph) e.colour = r.rgba();
        }
        out.push_back(l);
        if (end) end->push_back(e);
    }
}

// Shape records into styled runs. `fill_base`/`line_base` offset the
// style indices of each new style array so all share one list.
struct RecordReader {
    Reader& r;
    int version;
    const Limits& limits;
    Shape& shape;
    bool styles_allowed = true;

    // Walks the records with a pen position (x, y) that carries over from edge to edge and across
    // style changes. False means the shape has too many records, or was cut short before a single
    // run was complete. A shape cut short later keeps its runs, and one that ends properly without
    // edges is still a success.
    bool read(unsigned fill_bits, unsigned line_bits) {
        double x = 0, y = 0;
        uint32_t fill_base = 0, line_base = 0;
        StyledEdges cur;
        uint32_t records = 0;
        // Closes the current run but keeps its style indices, since a style change record replaces
        // only those it names. Style changes with no edges between them leave no empty run.
        auto flush = [&] {
            if (!cur.edges.empty()) shape.runs.push_back(cur);
            cur.edges.clear();
        };
        while (!r.overrun()) {
            if (++records > limits.max_shape_records) return false;
            if (r.flag()) {
                Edge e{x, y, x, y};
                if (r.flag()) {
                    // Widths are stored less 2, so coordinates take 2 to 17 bits.
                    const unsigned n = r.bits(4) + 2;
                    double dx = 0, dy = 0;
                    if (r.flag()) {
                        dx = r.sbits(n);
                        // A general line stores both distances. Otherwise one more bit tells
                        // vertical (dy only) from horizontal (dx only).
                        dy = r.sbits(n);
                    } else if (r.flag()) {
                        dy = r.sbits(n);
                    } else {
                        dx = r.sbits(n);
                    }
                    x += dx;
                    y += dy;
                } else {
                    const unsigned n = r.bits(4) + 2;
                    e.curved = true;
                    // The control point is relative to the pen, and the end point is relative to
                    // the control point. From pen (100, 0), deltas (50, 50) and (50, -50) give
                    // control (150, 50) and end (200, 0).
                    e.cx = x + r.sbits(n);
                    e.cy = y + r.sbits(n);
                    x = e.cx + r.sbits(n);
                    y = e.cy + r.sbits(n);
                }
                e.x1 = x;
                e.y1 = y;
                cur.edges.push_back(e);
                continue;
            }
            const uint32_t flags = r.bits(5);
            // A non-edge record with no flags set is the end of the shape.
            if (flags == 0) break;
            // Must come before the pen or the styles change, as the edges gathered so far belong
            // to the old styles.
            flush();
            if (flags & 1) {
                const unsigned n = r.bits(5);
                // A move is absolute, measured from the shape's origin and not from the pen.
                x = r.sbits(n);
                y = r.sbits(n);
            }
            if (flags & 2) cur.fill0 = rebase(r.bits(fill_bits), fill_base);
            if (flags & 4) cur.fill1 = rebase(r.bits(fill_bits), fill_base);
            if (flags & 8) cur.line = rebase(r.bits(line_bits), line_base);
            if ((flags & 16) && styles_allowed && version >= 2) {
                // Bases are taken before the new arrays are appended. With 5 fills already in the
                // list, index 2 of the new array becomes 2 + 5 = 7, so earlier runs keep pointing
                // at their own styles.
                fill_base = uint32_t(shape.fills.size());
                line_base = uint32_t(shape.lines.size());
                read_fills(r, version, shape.fills);
                read_lines(r, version, shape.lines);
                r.align();
                // New style arrays bring new index widths, which apply to the records after this
                // one.
                fill_bits = r.bits(4);
                line_bits = r.bits(4);
                cur.fill0 = cur.fill1 = cur.line = 0;
            }
        }
        flush();
        return !r.overrun() || !shape.runs.empty();
    }
    // 0 means no style in any array and must stay 0; shifting it would select the last style of
    // the previous array.
    static uint32_t rebase(uint32_t index, uint32_t base) { return index == 0 ? 0 : index + base; }
};

std::optional<Shape> read_shape(Bytes body, int version, const Limits& limits) {
    Reader r(body);
    r.u16();  // id
    r.rect();
    // Version 4 adds a second rectangle for the edges without their strokes, and a byte of flags.
    if (version == 4) {
        r.rect();
        r.u8();
    }
    Shape shape;
    read_fills(r, version, shape.fills);
    read_lines(r, version, shape.lines);
    r.align();
    const unsigned fb = r.bits(4), lb = r.bits(4);
    RecordReader rr{r, version, limits, shape};
    if (!rr.read(fb, lb)) return std::nullopt;
    return shape;
}

// A glyph: a SHAPE without style arrays; fill style 1 is the text colour.
Shape read_glyph(Bytes data, const Limits& limits) {
    Reader r(data);
    const unsigned fb = r.bits(4), lb = r.bits(4);
    Shape s;
    // One default fill makes index 1 valid for the glyph's edges.
    s.fills.push_back(FillStyle{});
    RecordReader rr{r, 1, limits, s, false};
    // The result is ignored on purpose of position: a damaged or oversized glyph keeps whatever
    // runs it has, and the glyphs after it keep their indices.
    rr.read(fb, lb);
    return s;
}

std::optional<MorphShape> read_morph(Bytes body, int version, const Limits& limits) {
    Reader r(body);
    r.u16();
    r.rect();
    r.rect();
    if (version == 2) {
        r.rect();
        r.rect();
        r.u8();
    }
    const uint32_t offset = r.u32();
    // The offset counts from the byte after the offset field itself, which is where the reader
    // stands now.
    const size_t end_at = r.pos() + offset;
    MorphShape m;
    // Start and end styles are interleaved and come once, before the start edges. The end edges
    // have no styles of their own, only the geometry.
    read_fills(r, 3, m.start.fills, true, &m.end.fills);
    read_lines(r, version == 2 ? 4 : 3, m.start.lines, true, &m.end.lines);
    // The end edges must lie inside the body and not before the end of the styles just read; the
    // second test also catches a sum that wrapped around.
    if (r.overrun() || end_at > body.size() || end_at < r.pos()) return std::nullopt;
    r.align();
    unsigned fb = r.bits(4), lb = r.bits(4);
    RecordReader start{r, 3, limits, m.start, false};
    start.read(fb, lb);
    Reader er(body.subspan(end_at));
    fb = er.bits(4);
    lb = er.bits(4);
    Shape end_shape;
    RecordReader endr{er, 3, limits, end_shape, false};
    endr.read(fb, lb);
    // Pair the end edges with the start edges in order.
    std::vector<Edge> end_edges;
    // Edges hold absolute coordinates, so flattening the end runs into one list loses nothing,
    // even where the end shape is split by moves at other places than the start.
    for (const auto& run : end_shape.runs) end_edges.insert(end_edges.end(), run.edges.begin(), run.edges.end());
    size_t k = 0;
    // Copying the start runs gives the end the same structure, and the edges are then replaced in
    // order. With too few end edges the remaining ones keep the start's geometry and do not move;
    // surplus end edges are ignored.
    m.end.runs = m.start.runs;
    for (auto& run : m.end.runs)
        for (auto& e : run.edges) {
            if (k < end_edges.size()) {
                e = end_edges[k++];
            }
        }
    // Mixed straight and curved partners: both become curves.
    for (size_t i = 0; i < m.start.runs.size(); ++i)
        for (size_t j = 0; j < m.start.runs[i].edges.size(); ++j) {
            Edge& a = m.start.runs[i].edges[j];
            Edge& b = m.end.runs[i].edges[j];
            for (Edge* e : {&a, &b})
                if (!e->curved) {
                    // A quadratic curve with its control point at the midpoint draws the same
                    // straight line: (0, 0) to (100, 40) gets (50, 20). Each straight edge is
                    // converted, also where its partner is straight, so only curves need blending.
                    e->curved = true;
                    e->cx = (e->x0 + e->x1) / 2;
                    e->cy = (e->y0 + e->y1) / 2;
                }
        }
    return m;
}

// Reads the glyph outlines only. One offset that is out of order or outside the tag rejects the
// whole font.
std::optional<Font> read_font(uint16_t code, Bytes body, const Limits& limits) {
    Reader r(body);
    r.u16();
    Font font;
    if (code == 10) {
        const size_t base = r.pos();
        const uint16_t first = r.u16();
        // This tag stores no glyph count. Its offset table starts with the first glyph's offset,
        // counted from the table itself, so that value is also the table's size: 6 means three
        // 16-bit entries. The last glyph runs to the end of the tag.
        const uint32_t count = first / 2;
        std::vector<uint32_t> offsets{first};
        for (uint32_t i = 1; i < count; ++i) offsets.push_back(r.u16());
        if (r.overrun()) return std::nullopt;
        for (uint32_t i = 0; i < count; ++i) {
            const size_t at = base + offsets[i];
            const size_t to = i + 1 < count ? base + offsets[i + 1] : body.size();
            if (at > body.size() || to > body.size() || to < at) return std::nullopt;
            font.glyphs.push_back(read_glyph(body.subspan(at, to - at), limits));
        }
        return font;
    }
    const uint8_t flags = r.u8();
    const bool wide_offsets = flags & 0x08;
    r.u8();
    const uint8_t name_len = r.u8();
    r.skip(name_len);
    const uint16_t count = r.u16();
    const size_t base = r.pos();
    std::vector<uint32_t> offsets;
    // One entry more than there are glyphs: the extra one marks the end of the last glyph, so
    // offsets[i + 1] below exists for each i.
    for (uint32_t i = 0; i <= count; ++i) offsets.push_back(wide_offsets ? r.u32() : r.u16());
    if (r.overrun()) return std::nullopt;
    // Tag 75 draws its glyphs on a grid 20 times finer.
    font.em = code == 75 ? 1024.0 * 20 : 1024.0;
    for (uint32_t i = 0; i < count; ++i) {
        const size_t at = base + offsets[i];
        const size_t to = base + offsets[i + 1];
        if (at > body.size() || to > body.size() || to < at) return std::nullopt;
        font.glyphs.push_back(read_glyph(body.subspan(at, to - at), limits));
    }
    return font;
}

std::optional<Text> read_text(uint16_t code, Bytes body) {
    Reader r(body);
    r.u16();
    r.rect();
    Text t;
    t.matrix = r.matrix();
    const uint8_t glyph_bits = r.u8(), advance_bits = r.u8();
    // Reader::bits gathers into 32 bits, so wider fields cannot be represented.
    if (glyph_bits > 32 || advance_bits > 32) return std::nullopt;
    // Font, colour and height stay in force until a later record changes them, so each run starts
    // as a copy of this.
    TextRun style;
    double x = 0, y = 0;
    while (!r.overrun()) {
        const uint8_t head = r.u8();
        if (head == 0) break;
        if (head & 0x08) style.font_id = r.u16();
        if (head & 0x04) style.colour = code == 33 ? r.rgba() : r.rgb();
        if (head & 0x01) x = r.s16();
        if (head & 0x02) y = r.s16();
        // The height belongs to the same flag as the font but is stored after the colour and the
        // offsets, so the flag is tested twice.
        if (head & 0x08) style.height = r.u16();
        const uint8_t count = r.u8();
        TextRun run = style;
        run.glyphs.clear();
        run.y = y;
        for (unsigned i = 0; i < count && !r.overrun(); ++i) {
            TextGlyph g;
            g.index = r.bits(glyph_bits);
            // Each glyph gets the pen position before its own advance: starting at 100 with
            // advances 50 and 60, glyphs stand at 100 and 150 and the pen ends at 210. The run's
            // own x stays 0.
            g.x = x;
            x += r.sbits(advance_bits);
            run.glyphs.push_back(g);
        }
        r.align();
        t.runs.push_back(std::move(run));
    }
    return t;
}

// The decoded pixels become the bitmap's premultiplied ones in place: a
// picture costs one buffer, also while it is read.
std::shared_ptr<Bitmap> make_bitmap(vlm_theme::swf::RgbaImage img) {
    static_assert(std::endian::native == std::endian::little);
    auto b = std::make_shared<Bitmap>();
    b->width = img.width;
    b->height = img.height;
    b->pixels = std::move(img.pixels);
    // The loop below and cairo both rely on exactly four bytes a pixel; any other size is refused
    // before either touches the buffer.
    if (b->pixels.size() != size_t(b->width) * b->height * 4) return nullptr;
    for (size_t i = 0; i < b->pixels.size(); i += 4) {
        uint8_t* p = b->pixels.data() + i;
        const uint32_t a = p[3];
        // Integer division rounds down: red 200 at alpha 128 becomes 25600 / 255 = 100. No channel
        // can exceed the alpha, as premultiplied pixels require.
        const uint32_t r = p[0] * a / 255, g = p[1] * a / 255, bl = p[2] * a / 255;
        const uint32_t argb = (a << 24) | (r << 16) | (g << 8) | bl;
        std::memcpy(p, &argb, 4);
    }
    // The surface borrows the vector's memory, so `pixels` must not be resized or replaced while
    // it exists. Bitmap's destructor releases the surface before the vector is freed. Cairo must
    // already be loaded here.
    b->surface = cairo().cairo_image_surface_create_for_data(b->pixels.data(), CAIRO_FORMAT_ARGB32, int(b->width),
                                                              int(b->height), int(b->width * 4));
    if (cairo().cairo_surface_status(b->surface) != CAIRO_STATUS_SUCCESS) return nullptr;
    return b;
}

// ----- timelines -----

// An action list as stored, up to its End action (or the tag's end);
// `other_code` is set when it holds records the player does not run.
ActionList read_actions(Bytes data, bool& other_code) {
    ActionList list;
    size_t pc = 0;
    // Actions below 0x80 are a single byte; the others have a 16-bit length after the code, so 96
    // 05 00 is a record of 3 + 5 = 8 bytes. Stepping by records keeps a zero inside an action's
    // data from being taken for the End action.
    while (pc < data.size() && data[pc] != 0) pc += data[pc] >= 0x80 && pc + 3 <= data.size()
                                                     ? 3 + (size_t(data[pc + 1]) | (size_t(data[pc + 2]) << 8))
                                                     : 1;
    // A length can carry pc past the data, hence the min. The End action itself is not stored.
    list.code.assign(data.begin(), data.begin() + std::min(pc, data.size()));
    // Only ever set, never cleared, so one flag can collect the answer over all the lists of a
    // movie.
    if (!script::runs_all(list.code)) other_code = true;
    return list;
}

// Filters of a button record, skipped: each kind has its size.
bool skip_filters(Reader& r) {
    const uint8_t count = r.u8();
    for (uint32_t i = 0; i < count && !r.overrun(); ++i) {
        switch (r.u8()) {
            case 0: r.skip(23); break;
            case 1: r.skip(9); break;
            case 2: r.skip(15); break;
            case 3: r.skip(27); break;
            // Gradient filters hold a colour (4 bytes) and a ratio (1 byte) for each entry, plus
            // 19 fixed bytes: 3 entries take 34.
            case 4: case 7: r.skip(size_t(r.u8()) * 5 + 19); break;
            case 5: {
                const size_t w = r.u8(), h = r.u8();
                // The size depends on the matrix just read: 3 by 3 gives 8 + 36 + 4 + 1 = 49
                // bytes.
                r.skip(8 + w * h * 4 + 4 + 1);
                break;
            }
            case 6: r.skip(80); break;
            // The size of an unknown filter cannot be told, so nothing after it can be found
            // either; the callers give up the rest of the record.
            default: return false;
        }
    }
    return !r.overrun();
}

// The clip actions of a PlaceObject2 or 3: onClipEvent handlers by the
// events that run them (16-bit flags before version 6).
std::shared_ptr<const std::vector<ClipAction>> read_clip_actions(Reader& r, uint8_t version, bool& other_code) {
    auto flags = [&] { return version >= 6 ? r.u32() : uint32_t(r.u16()); };
    r.u16();
    // The union of all events, not needed since each handler has its own flags.
    flags();
    auto out = std::make_shared<std::vector<ClipAction>>();
    while (!r.overrun() && out->size() < 256) {
        const uint32_t events = flags();
        if (events == 0 || r.overrun()) break;
        size_t size = r.u32();
        ClipAction a;
        a.events = events;
        if (events & kEventKeyPress) {
            a.key = r.u8();
            // The key byte is counted in the stored size, so it comes off before the actions are
            // cut out; a stored 0 must not wrap around.
            size = size > 0 ? size - 1 : 0;
        }
        // A size beyond the tag is cut to what is left, so a handler damaged this way keeps the
        // actions that are there.
        const Bytes body = r.rest().first(std::min(size, r.left()));
        a.actions = read_actions(body, other_code);
        r.skip(body.size());
        if (r.overrun()) break;
        out->push_back(std::move(a));
    }
    if (out->empty()) return nullptr;
    return out;
}

// Fields are stored in a fixed order and only where their flag is set. Optionals left empty tell
// the player that the tag said nothing about that property, which differs from a default value.
PlaceTag read_place(uint16_t code, Bytes body, uint8_t version, bool& other_code) {
    Reader r(body);
    PlaceTag p;
    if (code == 4) {
        p.id = r.u16();
        p.depth = r.u16();
        p.matrix = r.matrix();
        // The colour transform of this oldest form has no flag; bytes left in the tag are the only
        // sign of it.
        if (r.left() > 0) p.cxform = r.cxform(false);
        return p;
    }
    const uint8_t f = r.u8();
    uint8_t f2 = 0;
    if (code == 70) f2 = r.u8();
    p.depth = r.u16();
    p.move = f & 0x01;
    // A class name, present under its own flag or for an image placed with a character. It is not
    // used but must be read to reach the id.
    if (code == 70 && ((f2 & 0x08) || ((f2 & 0x10) && (f & 0x02)))) r.str();
    if (f & 0x02) p.id = r.u16();
    if (f & 0x04) p.matrix = r.matrix();
    if (f & 0x08) p.cxform = r.cxform(true);
    if (f & 0x10) p.ratio = r.u16();
    if (f & 0x20) p.name = r.str();
    if (f & 0x40) p.clip_depth = r.u16();
    if (!(f & 0x80)) return p;
    // Filters, blend mode, bitmap caching, visibility and background come
    // before the clip actions; they are not used.
    if (code == 70) {
        // After an unknown filter the clip actions cannot be located, but the placement read so
        // far is still good.
        if ((f2 & 0x01) && !skip_filters(r)) return p;
        if (f2 & 0x02) r.u8();
        if (f2 & 0x04) r.u8();
        if (f2 & 0x20) r.u8();
        if (f2 & 0x40) r.skip(4);
    }
    if (!r.overrun()) p.clip_actions = read_clip_actions(r, version, other_code);
    return p;
}

// DefineButton (7) and DefineButton2 (34).
std::optional<Button> read_button(uint16_t code, Bytes body, bool& other_code) {
    Reader r(body);
    r.u16();
    Button button;
    uint16_t action_offset = 0;
    size_t offset_at = 0;
    if (code == 34) {
        r.u8();  // track as menu
        // The offset to the actions counts from its own field, so that position is kept.
        offset_at = r.pos();
        action_offset = r.u16();
    }
    while (!r.overrun()) {
        const uint8_t flags = r.u8();
        if (flags == 0 || r.overrun()) break;
        ButtonRecord rec;
        rec.states = flags & 0x0F;
        rec.id = r.u16();
        rec.depth = r.u16();
        rec.matrix = r.matrix();
        if (code == 34) rec.cxform = r.cxform(true);
        if (code == 34 && (flags & 0x10) && !skip_filters(r)) return std::nullopt;
        if (code == 34 && (flags & 0x20)) r.u8();
        if (r.overrun()) return std::nullopt;
        // Records past the cap are still decoded, only not stored, because the actions of tag 7
        // begin where the records end.
        if (button.records.size() < 256) button.records.push_back(rec);
    }
    // Stable, so records sharing a depth keep their stored order.
    std::stable_sort(button.records.begin(), button.records.end(),
                     [](const ButtonRecord& a, const ButtonRecord& b) { return a.depth < b.depth; });
    if (code == 7) {
        // The older tag has one action list and no conditions; it runs when the button is released
        // over it.
        button.actions.push_back({kOverDownToOverUp, 0, read_actions(r.rest(), other_code)});
        return button;
    }
    if (action_offset == 0) return button;
    size_t at = offset_at + action_offset;
    for (int n = 0; n < 256 && at + 4 <= body.size(); ++n) {
        const size_t size = size_t(body[at]) | (size_t(body[at + 1]) << 8);
        // The state changes, then a key code in the high seven bits.
        const uint16_t conditions = uint16_t(body[at + 2] | ((body[at + 3] & 1) << 8));
        // Bytes 08 41 give conditions 0x108 (released over, or dragged off to idle) and key 0x41
        // >> 1 = 32.
        const uint8_t key = uint8_t(body[at + 3] >> 1);
        // The size is the distance from this entry to the next, and 0 marks the last one, which
        // extends to the end of the tag.
        const size_t end = size == 0 ? body.size() : std::min(body.size(), at + size);
        // A size of 1 to 3 would end inside the entry's own header; stopping keeps the length
        // below from going negative.
        if (end < at + 4) break;
        button.actions.push_back({conditions, key, read_actions(body.subspan(at + 4, end - at - 4), other_code)});
        if (size == 0) break;
        at += size;
    }
    return button;
}

// State of one parse. It refers to the caller's limits and movie, which must outlive it.
struct Parser {
    const Limits& limits;
    Movie& movie;
    std::optional<std::vector<uint8_t>> jpeg_tables;
    uint32_t sprite_depth = 0;

    // Collects control tags into `frame` until a ShowFrame (code 1) closes it. For a sprite `root`
    // is false, and definitions, the background and scene labels are then ignored. Stopping
    // because of a cap leaves too_big set and the timeline unfinished, which is harmless only
    // because parse_movie then refuses the movie.
    void walk(Bytes body, size_t start, Timeline& tl, bool root) {
        vlm_theme::swf::TagReader tags(body, start);
        std::vector<Control> frame;
        while (auto tag = tags.next()) {
            // A tag cut off by the end of the data ends the timeline; the frames before it are
            // kept.
            if (!tag->complete) break;
            const Bytes b = tag->body;
            const uint16_t code = tag->code;
            if (code == 0) break;
            // Every tag read costs memory: the movie's and the frame's are bounded.
            if (++tags_read > limits.max_tags) {
                too_big = fmt::format("more than {} tags", limits.max_tags);
                return;
            }
            if (frame.size() >= limits.max_tags_per_frame) {
                too_big = fmt::format("more than {} tags in a frame", limits.max_tags_per_frame);
                return;
            }
            switch (code) {
                case 1:
                    tl.frames.push_back(std::move(frame));
                    frame.clear();
                    // Reaching the frame limit is no error: the timeline simply ends there, unlike
                    // the tag caps above.
                    if (tl.frames.size() >= limits.max_frames) return finish(tl, frame);
                    break;
                case 9:
                    if (root && b.size() >= 3) movie.background = Rgba{b[0], b[1], b[2], 255};
                    break;
                case 4: case 26: case 70: {
                    PlaceTag place = read_place(code, b, movie.info.version, movie.info.has_scripts);
                    // The number of definitions so far, which fixes what this id means even if it
                    // is redefined later.
                    place.version = seq;
                    frame.push_back(std::move(place));
                    break;
                }
                case 5: case 28: {
                    Reader r(b);
                    // The older tag stores the character id before the depth; only the depth is
                    // needed.
                    if (code == 5) r.u16();
                    RemoveTag t{r.u16()};
                    if (!r.overrun()) frame.push_back(t);
                    break;
                }
                case 43: {
                    Reader r(b);
                    std::string label = lower(r.str());
                    // The label names the frame still being collected, whose index is the number
                    // of finished ones. emplace keeps the first frame when a label occurs twice.
                    tl.labels.emplace(label, uint32_t(tl.frames.size()));
                    break;
                }
                case 86:
                    if (root) read_scene_labels(b, tl);
                    break;
                case 12:
                    frame.push_back(read_actions(b, movie.info.has_scripts));
                    break;
                case 59:
                    // Initialisation actions, after the id of the sprite they belong to.
                    if (b.size() >= 2) {
                        ActionList list = read_actions(b.subspan(2), movie.info.has_scripts);
                        list.init = true;
                        frame.push_back(std::move(list));
                    }
                    break;
                case 72: case 82:
                    not_played(kActionScript3);
                    break;
                case 69:
                    if (!b.empty() && (b[0] & 0x08)) not_played(kActionScript3);
                    break;
                case 37:
                    not_played(kEditText);
                    break;
                case 14: case 15: case 18: case 19: case 45: case 89:
                    not_played(kSound);
                    break;
                case 60: case 61:
                    not_played(kVideo);
                    break;
                default:
                    if (root) define(code, b);
                    // A sprite's walk, run inside define, may have hit a cap; the outer walk must
                    // stop as well.
                    if (!too_big.empty()) return;
                    break;
            }
        }
        finish(tl, frame);
    }

    // Kinds of content this player does not play, for the movie's one line.
    enum Unplayed : uint32_t { kEditText = 1, kSound = 2, kVideo = 4, kActionScript3 = 8 };
    uint32_t unplayed = 0;
    void not_played(Unplayed kind) { unplayed |= kind; }
    uint32_t tags_read = 0;
    std::string too_big{};  // why the movie is refused, once it is

    // Controls after the last ShowFrame become a final frame, and a timeline without any gets an
    // empty one, so frames[0] exists whenever a walk ends here.
    static void finish(Timeline& tl, std::vector<Control>& frame) {
        if (!frame.empty() || tl.frames.empty()) tl.frames.push_back(std::move(frame));
    }

    void read_scene_labels(Bytes b, Timeline& tl) {
        Reader r(b);
        // Seven bits a byte, lowest group first, with the top bit set while more follow: AC 02 is
        // 44 + (2 << 7) = 300. Five bytes are enough for 32 bits.
        auto encoded = [&] {
            uint32_t v = 0;
            for (int i = 0; i < 5; ++i) {
                const uint8_t c = r.u8();
                v |= uint32_t(c & 0x7F) << (7 * i);
                if (!(c & 0x80)) break;
            }
            return v;
        };
        const uint32_t scenes = encoded();
        for (uint32_t i = 0; i < scenes && !r.overrun(); ++i) {
            // Scene offsets and names are read only to get to the labels behind them.
            encoded();
            r.str();
        }
        const uint32_t labels = encoded();
        for (uint32_t i = 0; i < labels && !r.overrun(); ++i) {
            const uint32_t frame = encoded();
            std::string name = lower(r.str());
            if (!r.overrun()) tl.labels.emplace(name, frame);
        }
    }

    uint64_t bitmap_pixels = 0;

    // Number of definitions stored so far, and the place the next one gets. It advances only in
    // add, and place tags and buttons copy it to mark which definitions they can see.
    uint32_t seq = 0;

    void add(uint16_t id, Character c) {
        auto& versions = movie.characters[id];
        if (versions.size() < 65536) versions.emplace_back(seq++, std::move(c));
    }
    void add_bitmap(uint16_t id, std::optional<vlm_theme::swf::RgbaImage> img) {
        if (!img) return;
        // Decoded pictures of one movie stay within the bitmap pixel cap.
        bitmap_pixels += uint64_t(img->width) * img->height;
        // The total grows even for a picture refused here, so once it is over the cap, all later
        // ones are refused too.
        if (bitmap_pixels > limits.max_bitmap_pixels * 4) return;
        if (auto bm = make_bitmap(std::move(*img))) add(id, bm);
    }

    void define(uint16_t code, Bytes b) {
        if (b.size() < 2) return;
        const uint16_t id = vlm_theme::swf::u16le(b.data());
        const vlm_theme::swf::BitmapLimits bl{limits.max_bitmap_side, limits.max_bitmap_pixels};
        switch (code) {
            case 2: case 22: case 32: case 83: {
                const int version = code == 2 ? 1 : code == 22 ? 2 : code == 32 ? 3 : 4;
                if (auto s = read_shape(b, version, limits)) add(id, std::make_shared<Shape>(std::move(*s)));
                break;
            }
            case 46: case 84:
                if (auto m = read_morph(b, code == 46 ? 1 : 2, limits))
                    add(id, std::make_shared<MorphShape>(std::move(*m)));
                break;
            case 6: {
                // DefineBits: the image needs the movie's JPEGTables.
                const std::vector<uint8_t> none;
                // The two id bytes are not part of the image data. Without tables an empty list is
                // joined, leaving the data to stand on its own.
                auto joined = vlm_theme::swf::join_jpeg_tables(jpeg_tables ? *jpeg_tables : none, b.subspan(2));
                add_bitmap(id, vlm_theme::swf::decode_swf_jpeg_data(joined, std::nullopt, bl));
                break;
            }
            case 21: case 35: case 90:
                add_bitmap(id, vlm_theme::swf::decode_swf_jpeg_bitmap(code, b, bl));
                break;
            case 20: case 36:
                add_bitmap(id, vlm_theme::swf::decode_swf_lossless_bitmap(code, b, bl));
                break;
            case 10: case 48: case 75:
                if (auto f = read_font(code, b, limits)) add(id, std::make_shared<Font>(std::move(*f)));
                break;
            case 11: case 33:
                if (auto t = read_text(code, b)) add(id, std::make_shared<Text>(std::move(*t)));
                break;
            case 7: case 34:
                if (auto button = read_button(code, b, movie.info.has_scripts)) {
                    // Taken before add, so the button sees earlier definitions only and never
                    // itself.
                    button->version = seq;
                    add(id, std::make_shared<Button>(std::move(*button)));
                }
                break;
            case 39: {
                if (b.size() < 4) break;
                auto sprite = std::make_shared<Sprite>();
                // The tag begins with the id and a frame count, 4 bytes; the count is not used, as
                // the ShowFrame tags decide.
                walk(b, 4, sprite->timeline, false);
                // Added after its timeline is read, so the place tags inside carry a version from
                // before the sprite and cannot refer to it. That rules out a sprite containing
                // itself.
                add(id, sprite);
                break;
            }
            default:
                break;
        }
    }
};

}  // namespace

vlm::Result<std::shared_ptr<Movie>> parse_movie(std::span<const uint8_t> body, uint8_t version, const Limits& limits) {
    const auto first = vlm_theme::swf::first_tag_offset(body);
    // This check has to come first: the rectangle is dereferenced and the rate and count are read
    // below without further tests.
    if (!first) return vlm::fail("SWF header is incomplete");
    const auto rect = vlm_theme::swf::read_rect(body);
    auto movie = std::make_shared<Movie>();
    movie->info.xmin = rect->xmin;
    movie->info.xmax = rect->xmax;
    movie->info.ymin = rect->ymin;
    movie->info.ymax = rect->ymax;
    const size_t rb = vlm_theme::swf::rect_bytes(body[0]);
    // 8.8 fixed point: the bytes 00 18 are 0x1800 / 256 = 24 frames a second. The frame count
    // after it is the header's claim and may differ from root.frames.size().
    movie->info.frame_rate = vlm_theme::swf::u16le(body.data() + rb) / 256.0;
    movie->info.frame_count = vlm_theme::swf::u16le(body.data() + rb + 2);
    movie->info.version = version;
    Parser p{limits, *movie, std::nullopt, 0};
    // JPEGTables may come anywhere before the DefineBits that need them:
    // read them first.
    {
        vlm_theme::swf::TagReader tags(body, *first);
        while (auto tag = tags.next()) {
            if (tag->code == 0 || !tag->complete) break;
            if (tag->code == 8 && !p.jpeg_tables)
                p.jpeg_tables = std::vector<uint8_t>(tag->body.begin(), tag->body.end());
        }
    }
    p.walk(body, *first, movie->root, true);
    // Checked before anything is handed out, since the timelines may be incomplete at this point.
    if (!p.too_big.empty()) return vlm::fail(too_big_message(p.too_big));
    auto& np = movie->info.not_played;
    if (p.unplayed & Parser::kEditText) np.push_back("edit text");
    if (p.unplayed & Parser::kSound) np.push_back("sound");
    if (p.unplayed & Parser::kVideo) np.push_back("video");
    if (p.unplayed & Parser::kActionScript3) np.push_back("ActionScript 3");
    if (movie->info.has_scripts) np.push_back("script actions the player does not run");
    return movie;
}

}  // namespace vlm_swf_runtime
