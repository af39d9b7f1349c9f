/*
 * Builds SWF data bottom-up in byte vectors: BitWriter packs bit fields, the body functions lay
 * out one tag's content, tag() puts a header on it, and SwfMovie collects the tags and wraps them
 * in a container. A body function doesn't write its tag code, so the caller passes the code that
 * fits the body to add(). SwfMovie keeps tags in call order and counts the frames shown; body()
 * joins them to the movie fields, and fws(), cws() and zws() each call it afresh, so a movie can
 * be written in several forms. Little is checked: values that don't fit their field are cut to it.
 */
#include "vizodu/theme/testing/swf_writer.h"

#include <lzma.h>
#include <zlib.h>

#include <algorithm>
#include <stdexcept>

#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#endif
#include <stb_image_write.h>
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

namespace vlm_theme::testing {

// Starts a new zero byte whenever used_ is 0, so just the 1 bits need setting, and fields run
// across byte borders. bits(1, 4) then bits(0, 4) give the single byte 0x10. A count of 0 writes
// nothing, and bits of value above count are dropped, which is what lets sbits() pass negative
// numbers.
void BitWriter::bits(uint32_t value, unsigned count) {
    for (unsigned i = count; i-- > 0;) {
        if (used_ == 0) out_.push_back(0);
        if ((value >> i) & 1u) out_.back() |= uint8_t(0x80u >> used_);
        used_ = (used_ + 1) % 8;
    }
}

// The unused low bits of the last byte are already zero, so the copy is padded as it stands and
// writing may go on afterwards.
Bytes BitWriter::bytes() const { return out_; }

// Widens n until the value lies in the signed range of n bits. For 20, five bits reach 15 and six
// reach 31, so the result is 6; 0 and -1 need 1, and the largest result is 32.
unsigned sbits_needed(int32_t value) {
    unsigned n = 1;
    while (n < 32) {
        const int64_t lo = -(int64_t(1) << (n - 1)), hi = (int64_t(1) << (n - 1)) - 1;
        if (value >= lo && value <= hi) break;
        ++n;
    }
    return n;
}

// The four values share one width, stored first in 5 bits. A 200 x 100 px stage has 4000 as its
// largest value, which needs 13 bits: 5 + 4 * 13 = 57 bits, padded to 8 bytes. A given nbits that
// is too small cuts the values.
Bytes rect(int32_t xmin, int32_t xmax, int32_t ymin, int32_t ymax, std::optional<unsigned> nbits) {
    unsigned n = nbits.value_or(std::max({sbits_needed(xmin), sbits_needed(xmax), sbits_needed(ymin),
                                          sbits_needed(ymax)}));
    BitWriter w;
    w.bits(n, 5);
    for (int32_t v : {xmin, xmax, ymin, ymax}) w.sbits(v, n);
    return w.bytes();
}

void put_u16(Bytes& out, uint16_t v) {
    out.push_back(uint8_t(v));
    out.push_back(uint8_t(v >> 8));
}
void put_u32(Bytes& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i)));
}
void append(Bytes& out, std::span<const uint8_t> more) { out.insert(out.end(), more.begin(), more.end()); }

// The short form packs the code above a 6-bit length. Length 0x3F marks the long form, where a
// 32-bit length follows, so a body of exactly 63 bytes already needs it. Code 9 with 3 bytes gives
// 0x0243, written 43 02.
Bytes tag_header(uint16_t code, uint32_t length, bool long_form) {
    Bytes out;
    if (!long_form && length < 0x3F) {
        put_u16(out, uint16_t((code << 6) | length));
    } else {
        put_u16(out, uint16_t((code << 6) | 0x3F));
        put_u32(out, length);
    }
    return out;
}

Bytes tag(uint16_t code, std::span<const uint8_t> body, bool long_form) {
    Bytes out = tag_header(code, uint32_t(body.size()), long_form);
    append(out, body);
    return out;
}

Bytes zlib_compress(std::span<const uint8_t> data, int level) {
    // compressBound() gives the worst case, so one call is enough; compress2() then sets size to
    // the bytes it really wrote.
    uLongf size = compressBound(uLong(data.size()));
    Bytes out(size);
    if (compress2(out.data(), &size, data.data(), uLong(data.size()), level) != Z_OK)
        throw std::runtime_error("zlib compress failed");
    out.resize(size);
    return out;
}

// Writes a bare LZMA1 stream with no header of its own, so a reader can't decode it without the
// properties, which come back separately. A null properties pointer skips them.
Bytes lzma_compress(std::span<const uint8_t> data, Bytes* properties) {
    lzma_options_lzma opt;
    lzma_lzma_preset(&opt, 6);
    lzma_filter filters[2] = {{LZMA_FILTER_LZMA1, &opt}, {LZMA_VLI_UNKNOWN, nullptr}};
    lzma_stream strm = LZMA_STREAM_INIT;
    if (lzma_raw_encoder(&strm, filters) != LZMA_OK) throw std::runtime_error("lzma encoder");
    Bytes out(data.size() + data.size() / 2 + 1024);
    strm.next_in = data.data();
    strm.avail_in = data.size();
    strm.next_out = out.data();
    strm.avail_out = out.size();
    lzma_ret rc = lzma_code(&strm, LZMA_FINISH);
    // LZMA_OK here means the output buffer ran out before the stream ended. Resizing may move the
    // buffer, so next_out is set again from the count of bytes already done.
    while (rc == LZMA_OK) {
        const size_t done = out.size() - strm.avail_out;
        out.resize(out.size() * 2);
        strm.next_out = out.data() + done;
        strm.avail_out = out.size() - done;
        rc = lzma_code(&strm, LZMA_FINISH);
    }
    if (rc != LZMA_STREAM_END) throw std::runtime_error("lzma compress failed");
    out.resize(out.size() - strm.avail_out);
    lzma_end(&strm);
    if (properties) {
        properties->assign(5, 0);
        // The properties come from the same options the encoder used, so they describe the stream
        // just written.
        lzma_filter f{LZMA_FILTER_LZMA1, &opt};
        if (lzma_properties_encode(&f, properties->data()) != LZMA_OK) throw std::runtime_error("lzma properties");
    }
    return out;
}

namespace {
// The image writer may hand over a file in several pieces; each goes at the end of the vector
// passed as context.
void to_vector(void* context, void* data, int size) {
    auto* out = static_cast<Bytes*>(context);
    const auto* p = static_cast<const uint8_t*>(data);
    out->insert(out->end(), p, p + size);
}
}  // namespace

Bytes encode_png(std::span<const uint8_t> rgba, int w, int h) {
    Bytes out;
    stbi_write_png_to_func(to_vector, &out, w, h, 4, rgba.data(), w * 4);
    return out;
}

Bytes encode_jpeg(std::span<const uint8_t> rgba, int w, int h, int quality) {
    Bytes out;
    // JPEG has no alpha channel, so the fourth byte of each pixel is ignored; jpeg3() and jpeg4()
    // take alpha apart from the picture.
    stbi_write_jpg_to_func(to_vector, &out, w, h, 4, rgba.data(), quality);
    return out;
}

Bytes solid_rgba(int w, int h, uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
    Bytes out(size_t(w) * h * 4);
    for (size_t i = 0; i < out.size(); i += 4) {
        out[i] = r;
        out[i + 1] = g;
        out[i + 2] = b;
        out[i + 3] = a;
    }
    return out;
}

namespace {

// The rectangle's shape records after its fill style array.
void rect_records(Bytes& out, int32_t xmin, int32_t xmax, int32_t ymin, int32_t ymax);

}  // namespace

// The bounds, the fill style and the outline must come in this order. The version changes the
// layout, so the body has to be added under the matching DefineShape code.
Bytes define_shape_rect(uint16_t id, int32_t xmin, int32_t xmax, int32_t ymin, int32_t ymax, uint32_t rgba,
                        int version) {
    Bytes out;
    put_u16(out, id);
    append(out, rect(xmin, xmax, ymin, ymax));
    if (version == 4) {
        append(out, rect(xmin, xmax, ymin, ymax));  // EdgeBounds
        out.push_back(0);                           // flags
    }
    // One solid fill style.
    out.push_back(1);
    // Fill type 0x00 is a solid colour. It is taken from rgba high byte first, and alpha is
    // written from version 3 on, since the earlier shape tags hold RGB alone.
    out.push_back(0x00);
    out.push_back(uint8_t(rgba >> 24));
    out.push_back(uint8_t(rgba >> 16));
    out.push_back(uint8_t(rgba >> 8));
    if (version >= 3) out.push_back(uint8_t(rgba));
    out.push_back(0);  // no line styles
    rect_records(out, xmin, xmax, ymin, ymax);
    return out;
}

Bytes define_shape_bitmap(uint16_t id, uint16_t bitmap_id, int32_t w_px, int32_t h_px) {
    Bytes out;
    put_u16(out, id);
    append(out, rect(0, w_px * 20, 0, h_px * 20));
    // One clipped bitmap fill, one bitmap pixel to 20 twips.
    out.push_back(1);
    out.push_back(0x41);
    put_u16(out, bitmap_id);
    // The fill matrix maps bitmap pixels to twips. Scales are 16.16 fixed point, so 20 is 20 << 16
    // = 1310720, which needs 22 bits; the whole matrix is then 1 + 5 + 44 + 1 + 5 = 56 bits, 7
    // bytes.
    BitWriter m;
    m.bits(1, 1);  // HasScale
    const int32_t scale = 20 << 16;
    const unsigned sb = sbits_needed(scale);
    m.bits(sb, 5);
    m.sbits(scale, sb);
    m.sbits(scale, sb);
    m.bits(0, 1);  // no rotate
    m.bits(0, 5);  // no translation
    append(out, m.bytes());
    out.push_back(0);  // no line styles
    rect_records(out, 0, w_px * 20, 0, h_px * 20);
    return out;
}

namespace {

// Writes the outline as one bit stream with no byte alignment between records: a style change that
// sets the start point, four edges back to that point, and the end mark. The fill must be the
// first in the caller's style array.
void rect_records(Bytes& out, int32_t xmin, int32_t xmax, int32_t ymin, int32_t ymax) {
    BitWriter w;
    w.bits(1, 4);  // NumFillBits
    w.bits(0, 4);  // NumLineBits
    // Style change: move to (xmin, ymin), fill style 1.
    const unsigned mb = std::max(sbits_needed(xmin), sbits_needed(ymin));
    // A 0 bit opens a record that isn't an edge. The start point is written before the fill index,
    // which takes 1 bit as set by NumFillBits.
    w.bits(0, 1);
    w.bits(0b00011, 5);  // StateFillStyle0 | StateMoveTo
    w.bits(mb, 5);
    w.sbits(xmin, mb);
    w.sbits(ymin, mb);
    w.bits(1, 1);  // FillStyle0 = 1
    auto line = [&](int32_t dx, int32_t dy) {
        // The width is stored less 2 in four bits, so it runs from 2 to 17 and a side may be up to
        // 65535 twips long. A side of 120 twips needs 8 bits, stored as 6.
        const unsigned nb = std::max({sbits_needed(dx), sbits_needed(dy), 2u});
        w.bits(1, 1);  // edge
        w.bits(1, 1);  // straight
        w.bits(nb - 2, 4);
        if (dx != 0 && dy != 0) {
            w.bits(1, 1);
            w.sbits(dx, nb);
            w.sbits(dy, nb);
        } else {
            w.bits(0, 1);
            w.bits(dx == 0 ? 1 : 0, 1);  // vertical line flag
            w.sbits(dx == 0 ? dy : dx, nb);
        }
    };
    line(xmax - xmin, 0);
    line(0, ymax - ymin);
    line(xmin - xmax, 0);
    line(0, ymin - ymax);
    // A non-edge record with all five flags clear is what ends the shape.
    w.bits(0, 6);  // end of shape
    append(out, w.bytes());
}

}  // namespace

Bytes lossless(uint16_t id, uint8_t format, uint16_t w, uint16_t h, std::span<const uint8_t> data,
               uint8_t table_size) {
    Bytes out;
    put_u16(out, id);
    out.push_back(format);
    put_u16(out, w);
    put_u16(out, h);
    // Format 3 is the one with a colour table, and its size byte exists in no other format;
    // writing it elsewhere would shift the compressed data.
    if (format == 3) out.push_back(table_size);
    append(out, zlib_compress(data));
    return out;
}

Bytes jpeg2(uint16_t id, std::span<const uint8_t> picture) {
    Bytes out;
    put_u16(out, id);
    append(out, picture);
    return out;
}

// The picture's length comes first because that is how a reader finds where the alpha data starts.
// The alpha must already be zlib-compressed.
Bytes jpeg3(uint16_t id, std::span<const uint8_t> picture, std::span<const uint8_t> alpha_zlib) {
    Bytes out;
    put_u16(out, id);
    put_u32(out, uint32_t(picture.size()));
    append(out, picture);
    append(out, alpha_zlib);
    return out;
}

Bytes jpeg4(uint16_t id, std::span<const uint8_t> picture, std::span<const uint8_t> alpha_zlib, uint16_t deblock) {
    Bytes out;
    put_u16(out, id);
    put_u32(out, uint32_t(picture.size()));
    // The deblocking value sits between the length and the picture and isn't counted in that
    // length.
    put_u16(out, deblock);
    append(out, picture);
    append(out, alpha_zlib);
    return out;
}

Bytes define_video_stream(uint16_t id, uint16_t frames, uint16_t w, uint16_t h, uint8_t codec) {
    Bytes out;
    put_u16(out, id);
    put_u16(out, frames);
    put_u16(out, w);
    put_u16(out, h);
    out.push_back(0);  // deblocking, smoothing
    out.push_back(codec);
    return out;
}

Bytes video_frame(uint16_t stream_id, uint16_t frame, std::span<const uint8_t> data) {
    Bytes out;
    put_u16(out, stream_id);
    put_u16(out, frame);
    append(out, data);
    return out;
}

// The given tags shouldn't hold an End of their own, and frames is written as told, not checked
// against the ShowFrame tags inside.
Bytes define_sprite(uint16_t id, uint16_t frames, std::span<const uint8_t> tags) {
    Bytes out;
    put_u16(out, id);
    put_u16(out, frames);
    append(out, tags);
    put_u16(out, 0);  // End
    return out;
}

Bytes place_object2(uint16_t depth, uint16_t id, int32_t tx, int32_t ty) {
    Bytes out;
    out.push_back(0x06);  // HasMatrix | HasCharacter
    put_u16(out, depth);
    put_u16(out, id);
    BitWriter w;
    w.bits(0, 1);  // no scale
    w.bits(0, 1);  // no rotate
    // Both translations share one width of at least 1 bit, so a zero translation still writes one
    // bit for each.
    const unsigned nb = std::max(sbits_needed(tx), sbits_needed(ty));
    w.bits(nb, 5);
    w.sbits(tx, nb);
    w.sbits(ty, nb);
    append(out, w.bytes());
    return out;
}

// Reuses place_object2() with a dummy id, then cuts it out: the flags are byte 0, the depth bytes
// 1 and 2, the id bytes 3 and 4. The flags must change too, or a reader would take the matrix for
// an id.
Bytes move_object2(uint16_t depth, int32_t tx, int32_t ty) {
    Bytes out = place_object2(depth, 0, tx, ty);
    out[0] = 0x05;  // HasMatrix | Move
    out.erase(out.begin() + 3, out.begin() + 5);
    return out;
}

Bytes set_background_color(uint8_t r, uint8_t g, uint8_t b) { return {r, g, b}; }

SwfMovie::SwfMovie() : frame_size(stage(1024, 768)) {}

SwfMovie& SwfMovie::add(uint16_t code, std::span<const uint8_t> body, bool long_form) {
    append(tags_, tag(code, body, long_form));
    return *this;
}

SwfMovie& SwfMovie::add(std::initializer_list<uint8_t> raw_tag_bytes) {
    tags_.insert(tags_.end(), raw_tag_bytes.begin(), raw_tag_bytes.end());
    return *this;
}

SwfMovie& SwfMovie::raw(std::span<const uint8_t> bytes) {
    append(tags_, bytes);
    return *this;
}

// Just this method raises shown_. A ShowFrame tag written through add() or raw() isn't counted, so
// such a movie needs frame_count set.
SwfMovie& SwfMovie::show_frame() {
    ++shown_;
    return add(1, {});
}

// No container method adds the End tag, so a complete movie calls this last.
SwfMovie& SwfMovie::end() { return add(0, {}); }

Bytes SwfMovie::body() const {
    Bytes out = frame_size;
    put_u16(out, frame_rate);
    put_u16(out, frame_count.value_or(shown_));
    append(out, tags_);
    return out;
}

namespace {
// The length is that of the uncompressed movie with these 8 bytes included, in all three
// containers, which is why callers pass the body's size plus 8.
Bytes header(char first, uint8_t version, uint32_t length) {
    Bytes out{uint8_t(first), 'W', 'S', version};
    put_u32(out, length);
    return out;
}
}  // namespace

Bytes SwfMovie::fws() const {
    const Bytes b = body();
    Bytes out = header('F', version, uint32_t(b.size() + 8));
    append(out, b);
    return out;
}

Bytes SwfMovie::cws() const {
    const Bytes b = body();
    Bytes out = header('C', version, uint32_t(b.size() + 8));
    append(out, zlib_compress(b));
    return out;
}

Bytes SwfMovie::zws() const {
    const Bytes b = body();
    Bytes props;
    const Bytes packed = lzma_compress(b, &props);
    Bytes out = header('Z', version, uint32_t(b.size() + 8));
    // The packed size leaves out the 5 property bytes that stand between it and the data.
    put_u32(out, uint32_t(packed.size()));
    append(out, props);
    append(out, packed);
    return out;
}

}  // namespace vlm_theme::testing
