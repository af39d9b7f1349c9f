// SWF bitmap tags to RGBA: every lossless format, JPEG2/3/4 with PNG and
// GIF payloads, alpha planes, and bounds on sizes and inflation.
#include <gtest/gtest.h>

#include <zlib.h>

#include "vizodu/theme/swf.h"
#include "vizodu/theme/swf_bitmap.h"
#include "vizodu/theme/testing/swf_writer.h"

namespace vlm_theme::swf {
namespace {

namespace tw = vlm_theme::testing;
using Px = std::array<uint8_t, 4>;

Px pixel(const RgbaImage& img, uint32_t x, uint32_t y) {
    const uint8_t* p = img.pixels.data() + (size_t(y) * img.width + x) * 4;
    return {p[0], p[1], p[2], p[3]};
}

// 1 x 1 GIF of one red pixel.
const tw::Bytes kRedGif = {'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0x80, 0, 0, 0xFF, 0, 0, 0, 0, 0,
                           ',', 0, 0, 0, 0, 1, 0, 1, 0, 0, 2, 2, 0x44, 0x01, 0, ';'};

TEST(SwfLossless, FormatsDecodeToStraightRgba) {
    struct Case {
        const char* name;
        uint16_t code;
        uint8_t format;
        uint16_t w, h;
        tw::Bytes data;
        uint8_t table_size;
        std::vector<Px> expected;  // row-major
    } cases[] = {
        // Colour-mapped, 3 x 2, rows padded to 4 bytes; RGB table.
        {"mapped", 20, 3, 3, 2, {10, 20, 30, 40, 50, 60, /*rows*/ 0, 1, 0, 9, 1, 1, 0, 9}, 1,
         {{10, 20, 30, 255}, {40, 50, 60, 255}, {10, 20, 30, 255},
          {40, 50, 60, 255}, {40, 50, 60, 255}, {10, 20, 30, 255}}},
        // Colour-mapped with alpha: an entry of alpha 0 is fully clear.
        {"mapped alpha", 36, 3, 2, 1, {1, 2, 3, 0, 200, 100, 50, 128, /*row*/ 0, 1, 0, 0}, 1,
         {{0, 0, 0, 0}, {200, 100, 50, 128}}},
        // 15-bit big-endian 0RRRRRGG GGGBBBBB, one pixel, row padded.
        {"15-bit", 20, 4, 1, 1, {0x7C, 0x1F, 0, 0}, 0, {{248, 0, 248, 255}}},
        // 32-bit without alpha: the first byte is reserved.
        {"32-bit", 20, 5, 2, 1, {0, 1, 2, 3, 77, 4, 5, 6}, 0, {{1, 2, 3, 255}, {4, 5, 6, 255}}},
        // 32-bit premultiplied: 64 at alpha 128 is 127 straight; 255 caps.
        {"32-bit alpha", 36, 5, 3, 1, {128, 64, 0, 200, 0, 9, 9, 9, 255, 1, 2, 3}, 0,
         {{127, 0, 255, 128}, {9, 9, 9, 0}, {1, 2, 3, 255}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto img = decode_swf_lossless_bitmap(c.code, tw::lossless(1, c.format, c.w, c.h, c.data, c.table_size));
        ASSERT_TRUE(img);
        ASSERT_EQ(img->width, c.w);
        ASSERT_EQ(img->height, c.h);
        for (size_t i = 0; i < c.expected.size(); ++i) EXPECT_EQ(pixel(*img, uint32_t(i % c.w), uint32_t(i / c.w)), c.expected[i]) << i;
    }
}

TEST(SwfLossless, DamagedOrOutOfBoundsGivesNothing) {
    const BitmapLimits small{64, 1024};
    struct Case {
        const char* name;
        uint16_t code;
        tw::Bytes body;
    } cases[] = {
        {"index beyond table", 20, tw::lossless(1, 3, 1, 1, tw::Bytes{1, 2, 3, 5, 0, 0, 0}, 0)},
        {"rows end early", 20, tw::lossless(1, 4, 2, 2, tw::Bytes{0, 0, 0, 0}, 0)},
        {"32-bit short", 36, tw::lossless(1, 5, 2, 2, tw::Bytes(15, 0), 0)},
        {"unknown format", 20, tw::lossless(1, 6, 1, 1, tw::Bytes(4, 0), 0)},
        {"not zlib", 20, tw::Bytes{1, 0, 5, 1, 0, 1, 0, 'x', 'y', 'z'}},
        {"header only", 20, tw::Bytes{1, 0, 5, 1, 0, 1}},
        {"mapped without table size", 20, tw::Bytes{1, 0, 3, 1, 0, 1, 0}},
        {"no pixels", 20, tw::lossless(1, 5, 0, 5, {}, 0)},
        {"wider than the limit", 20, tw::lossless(1, 5, 65, 1, tw::Bytes(65 * 4, 0), 0)},
        {"more pixels than the limit", 20, tw::lossless(1, 5, 40, 40, tw::Bytes(40 * 40 * 4, 0), 0)},
        {"not a lossless code", 21, tw::lossless(1, 5, 1, 1, tw::Bytes(4, 0), 0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(decode_swf_lossless_bitmap(c.code, c.body, small));
    }
}

TEST(SwfLossless, InflatesOnlyWhatTheSizeNeeds) {
    // The four bytes a 1 x 1 bitmap needs, flushed, then damaged data: what
    // follows the need is not the bitmap's concern.
    const uint8_t pixel_data[4] = {0, 10, 20, 30};
    z_stream zs{};
    deflateInit(&zs, 6);
    tw::Bytes packed(256);
    zs.next_in = const_cast<uint8_t*>(pixel_data);
    zs.avail_in = 4;
    zs.next_out = packed.data();
    zs.avail_out = uInt(packed.size());
    deflate(&zs, Z_SYNC_FLUSH);
    packed.resize(zs.total_out);
    deflateEnd(&zs);
    packed.insert(packed.end(), 64, 0xFF);
    tw::Bytes body{1, 0, 5, 1, 0, 1, 0};
    tw::append(body, packed);
    auto img = decode_swf_lossless_bitmap(20, body);
    ASSERT_TRUE(img);
    EXPECT_EQ(img->pixels, (tw::Bytes{10, 20, 30, 255}));
    EXPECT_FALSE(inflate_zlib(packed, 1000));  // the whole stream is damaged
}

TEST(SwfJpeg, PayloadsAlphaAndFixUps) {
    const tw::Bytes rgba = tw::solid_rgba(8, 4, 0, 0, 255);
    const tw::Bytes png = tw::encode_png(rgba, 8, 4);
    const tw::Bytes jpeg = tw::encode_jpeg(rgba, 8, 4);
    tw::Bytes alpha(32, 0);
    for (size_t i = 0; i < alpha.size(); ++i) alpha[i] = uint8_t(i * 8);
    const tw::Bytes full = tw::zlib_compress(alpha);
    const tw::Bytes short_alpha = tw::zlib_compress(std::span(alpha).first(31));
    tw::Bytes prefixed{0xFF, 0xD9};
    tw::append(prefixed, jpeg);
    tw::Bytes doubled{0xFF, 0xD8, 0xFF, 0xD9};  // SOI EOI before the real image
    tw::append(doubled, jpeg);
    // An uncompressed 8 x 4 TGA: a picture the image decoders read, but not
    // one a JPEG tag holds (TGA has no signature: any bytes pass for one).
    tw::Bytes tga{0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 8, 0, 4, 0, 32, 0};
    tga.insert(tga.end(), rgba.begin(), rgba.end());

    struct Case {
        const char* name;
        uint16_t code;
        tw::Bytes body;
        bool decodes;
        uint8_t alpha_of_pixel_9;  // 255: opaque
    } cases[] = {
        {"jpeg2 jpeg", 21, tw::jpeg2(1, jpeg), true, 255},
        {"jpeg2 png", 21, tw::jpeg2(1, png), true, 255},
        {"jpeg2 erroneous header", 21, tw::jpeg2(1, prefixed), true, 255},
        {"jpeg2 second start marker", 21, tw::jpeg2(1, doubled), true, 255},
        {"jpeg3 full alpha", 35, tw::jpeg3(1, jpeg, full), true, 72},
        {"jpeg3 short alpha is opaque", 35, tw::jpeg3(1, jpeg, short_alpha), true, 255},
        {"jpeg4 full alpha", 90, tw::jpeg4(1, png, full, 256), true, 72},
        {"jpeg3 alpha not zlib", 35, tw::jpeg3(1, jpeg, tw::Bytes{1, 2, 3}), false, 0},
        {"jpeg3 offset past the body", 35, tw::Bytes{1, 0, 0xFF, 0xFF, 0, 0, 0xFF, 0xD8}, false, 0},
        {"jpeg2 garbage", 21, tw::jpeg2(1, tw::Bytes{0xFF, 0xD8, 1, 2, 3}), false, 0},
        {"jpeg2 tga", 21, tw::jpeg2(1, tga), false, 0},
        {"jpeg2 body too short", 21, tw::Bytes{1}, false, 0},
        {"lossless code", 20, tw::jpeg2(1, png), false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto img = decode_swf_jpeg_bitmap(c.code, c.body);
        ASSERT_EQ(img.has_value(), c.decodes);
        if (!img) continue;
        ASSERT_EQ(img->width, 8u);
        ASSERT_EQ(img->height, 4u);
        const Px p = pixel(*img, 1, 1);
        EXPECT_LT(p[0], 16);
        EXPECT_GT(p[2], 235);
        EXPECT_EQ(p[3], c.alpha_of_pixel_9);
    }

    auto gif = decode_swf_jpeg_bitmap(21, tw::jpeg2(1, kRedGif));
    ASSERT_TRUE(gif);
    EXPECT_EQ(pixel(*gif, 0, 0), (Px{255, 0, 0, 255}));
    // A picture beyond the bounds is not decoded.
    EXPECT_FALSE(decode_swf_jpeg_bitmap(21, tw::jpeg2(1, png), BitmapLimits{4, 1000}));
    EXPECT_FALSE(decode_swf_jpeg_bitmap(21, tw::jpeg2(1, png), BitmapLimits{100, 31}));
}

// Splits a JPEG file into JPEGTables (SOI, quantisation and Huffman
// tables, EOI) and the image (SOI and every other segment), as DefineBits
// movies store them.
std::pair<tw::Bytes, tw::Bytes> split_tables(const tw::Bytes& jpeg) {
    tw::Bytes tables{0xFF, 0xD8}, image{0xFF, 0xD8};
    size_t p = 2;
    while (p + 4 <= jpeg.size() && jpeg[p] == 0xFF && jpeg[p + 1] != 0xDA) {
        const size_t len = size_t(jpeg[p + 2] << 8 | jpeg[p + 3]) + 2;
        tw::Bytes& to = (jpeg[p + 1] == 0xDB || jpeg[p + 1] == 0xC4) ? tables : image;
        to.insert(to.end(), jpeg.begin() + long(p), jpeg.begin() + long(p + len));
        p += len;
    }
    tables.insert(tables.end(), {0xFF, 0xD9});
    image.insert(image.end(), jpeg.begin() + long(p), jpeg.end());  // scan and EOI
    return {tables, image};
}

TEST(SwfJpeg, DefineBitsJoinsItsTables) {
    const tw::Bytes jpeg = tw::encode_jpeg(tw::solid_rgba(16, 8, 0, 255, 0), 16, 8);
    const auto [tables, image] = split_tables(jpeg);
    ASSERT_GT(tables.size(), 100u);
    tw::Bytes bad_prefix{0xFF, 0xD9};
    tw::append(bad_prefix, image);
    for (const tw::Bytes& img : {image, bad_prefix}) {
        auto decoded = decode_swf_jpeg_data(join_jpeg_tables(tables, img), std::nullopt);
        ASSERT_TRUE(decoded);
        EXPECT_EQ(decoded->width, 16u);
        EXPECT_GT(pixel(*decoded, 3, 3)[1], 235);
    }
    EXPECT_EQ(join_jpeg_tables({}, jpeg), jpeg);
}

}  // namespace
}  // namespace vlm_theme::swf
