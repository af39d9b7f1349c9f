#pragma once
// A small SWF writer for test fixtures: tags, rectangles, bitmap and video
// tags, simple shapes and sprites, and the three containers (FWS, CWS,
// ZWS). It writes what it is told, malformed input included, so tests can
// build broken movies as easily as good ones.
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace vlm_theme::testing {

using Bytes = std::vector<uint8_t>;

// Bits most significant first, padded to whole bytes by bytes().
class BitWriter {
public:
    void bits(uint32_t value, unsigned count);
    void sbits(int32_t value, unsigned count) { bits(uint32_t(value), count); }
    Bytes bytes() const;

private:
    Bytes out_;
    unsigned used_ = 0;  // bits used in the last byte
};

// Bits a signed value needs in two's complement.
unsigned sbits_needed(int32_t value);

// A RECT in twips, with the smallest Nbits or the one given.
Bytes rect(int32_t xmin, int32_t xmax, int32_t ymin, int32_t ymax, std::optional<unsigned> nbits = std::nullopt);
// A stage of w x h pixels.
inline Bytes stage(int32_t w_px, int32_t h_px) { return rect(0, w_px * 20, 0, h_px * 20); }

void put_u16(Bytes& out, uint16_t v);
void put_u32(Bytes& out, uint32_t v);
void append(Bytes& out, std::span<const uint8_t> more);

// One tag: short header when the body is under 63 bytes unless `long_form`.
Bytes tag(uint16_t code, std::span<const uint8_t> body, bool long_form = false);
// A tag header claiming `length` bytes, with no body after it.
Bytes tag_header(uint16_t code, uint32_t length, bool long_form = false);

Bytes zlib_compress(std::span<const uint8_t> data, int level = 6);
// Raw LZMA1 with its 5 property bytes in front, as ZWS stores them.
Bytes lzma_compress(std::span<const uint8_t> data, Bytes* properties);

// PNG and JPEG files of RGBA pixels.
Bytes encode_png(std::span<const uint8_t> rgba, int w, int h);
Bytes encode_jpeg(std::span<const uint8_t> rgba, int w, int h, int quality = 90);
// w x h pixels of one colour.
Bytes solid_rgba(int w, int h, uint8_t r, uint8_t g, uint8_t b, uint8_t a = 255);

// Tag bodies.
// DefineShape (1..4 by `version`) of a rectangle with one solid fill.
Bytes define_shape_rect(uint16_t id, int32_t xmin, int32_t xmax, int32_t ymin, int32_t ymax,
                        uint32_t rgba = 0xFF0000FF, int version = 1);
// DefineShape of a w x h pixel rectangle at the origin filled with a
// bitmap at its natural size.
Bytes define_shape_bitmap(uint16_t id, uint16_t bitmap_id, int32_t w_px, int32_t h_px);
// DefineBitsLossless(2) from already-laid-out pixel data (compressed here).
Bytes lossless(uint16_t id, uint8_t format, uint16_t w, uint16_t h, std::span<const uint8_t> data,
               uint8_t table_size = 0);
Bytes jpeg2(uint16_t id, std::span<const uint8_t> picture);
Bytes jpeg3(uint16_t id, std::span<const uint8_t> picture, std::span<const uint8_t> alpha_zlib);
Bytes jpeg4(uint16_t id, std::span<const uint8_t> picture, std::span<const uint8_t> alpha_zlib,
            uint16_t deblock = 0);
Bytes define_video_stream(uint16_t id, uint16_t frames, uint16_t w, uint16_t h, uint8_t codec);
Bytes video_frame(uint16_t stream_id, uint16_t frame, std::span<const uint8_t> data);
// DefineSprite holding already-written tags (an End tag is added).
Bytes define_sprite(uint16_t id, uint16_t frames, std::span<const uint8_t> tags);
// PlaceObject2 of a character at a depth with a translation in twips.
Bytes place_object2(uint16_t depth, uint16_t id, int32_t tx = 0, int32_t ty = 0);
// PlaceObject2 moving what a depth holds to a new translation.
Bytes move_object2(uint16_t depth, int32_t tx, int32_t ty);
Bytes set_background_color(uint8_t r, uint8_t g, uint8_t b);

// A movie: header fields, then tags in order.
class SwfMovie {
public:
    SwfMovie();
    uint8_t version = 10;
    Bytes frame_size;          // RECT bytes; default 1024 x 768 px
    uint16_t frame_rate = 25 << 8;  // 8.8 fixed point
    // Written as FrameCount; without it, the ShowFrame tags added by
    // show_frame() are counted.
    std::optional<uint16_t> frame_count;

    SwfMovie& add(uint16_t code, std::span<const uint8_t> body, bool long_form = false);
    SwfMovie& add(std::initializer_list<uint8_t> raw_tag_bytes);
    SwfMovie& raw(std::span<const uint8_t> bytes);
    SwfMovie& show_frame();
    SwfMovie& end();

    // RECT, frame rate, frame count, tags.
    Bytes body() const;
    Bytes fws() const;
    Bytes cws() const;
    Bytes zws() const;

private:
    Bytes tags_;
    uint16_t shown_ = 0;
};

}  // namespace vlm_theme::testing
