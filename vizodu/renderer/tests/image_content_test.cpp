// Pictures decoded by their content, whatever their name, within size limits.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <gtest/gtest.h>
#include <jpeglib.h>

#include "image_fixtures.h"
#include "vizodu/renderer/image_decode.h"

namespace vlm_renderer {
namespace {

using namespace testing;

struct JpegOptions {
    J_COLOR_SPACE space = JCS_RGB;  // of the samples given: JCS_RGB, JCS_GRAYSCALE or JCS_CMYK
    bool progressive = false;
};

// Encodes w x h samples (3, 1 or 4 a pixel as the space says) with libjpeg.
std::vector<uint8_t> encode_jpeg(const std::vector<uint8_t>& samples, int w, int h, JpegOptions options) {
    jpeg_compress_struct cinfo;
    jpeg_error_mgr err;
    cinfo.err = jpeg_std_error(&err);
    jpeg_create_compress(&cinfo);
    unsigned char* out = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&cinfo, &out, &size);
    cinfo.image_width = JDIMENSION(w);
    cinfo.image_height = JDIMENSION(h);
    cinfo.input_components = options.space == JCS_GRAYSCALE ? 1 : options.space == JCS_CMYK ? 4 : 3;
    cinfo.in_color_space = options.space;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, 95, TRUE);
    if (options.progressive) jpeg_simple_progression(&cinfo);
    jpeg_start_compress(&cinfo, TRUE);
    const int stride = w * cinfo.input_components;
    while (cinfo.next_scanline < cinfo.image_height) {
        JSAMPROW row = const_cast<uint8_t*>(samples.data()) + size_t(cinfo.next_scanline) * stride;
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    std::vector<uint8_t> bytes(out, out + size);
    std::free(out);
    return bytes;
}

// Offset of the first marker `code` (0xFF code) at or after `from`.
size_t find_marker(const std::vector<uint8_t>& jpeg, uint8_t code, size_t from = 2) {
    for (size_t i = from; i + 1 < jpeg.size(); ++i)
        if (jpeg[i] == 0xFF && jpeg[i + 1] == code) return i;
    return std::string::npos;
}

TEST(ImageContent, EveryFormatByItsSignatureWithinLimits) {
    TempDir tmp;
    write_all_formats(tmp.path, "pic", 5, 3);
    for (const char* ext : {"png", "jpg", "gif", "bmp", "webp", "tif"}) {
        SCOPED_TRACE(ext);
        const auto bytes = read_file(tmp.path / (std::string("pic.") + ext));
        auto img = decode_image_data(bytes);
        ASSERT_TRUE(img) << img.error().chain();
        EXPECT_EQ(img->width, 5u);
        EXPECT_EQ(img->height, 3u);
        EXPECT_EQ(img->pixels.size(), 5u * 3 * 4);
        EXPECT_EQ(img->pixels[3], 255);
        // One pixel a side too many, or one pixel too many in all, is refused.
        EXPECT_FALSE(decode_image_data(bytes, {4, 1000}));
        EXPECT_FALSE(decode_image_data(bytes, {100, 14}));
        EXPECT_TRUE(decode_image_data(bytes, {5, 15}));
    }
    EXPECT_FALSE(decode_image_data(std::vector<uint8_t>{'n', 'o', 't', ' ', 'a', 'n', ' ', 'i', 'm', 'a', 'g', 'e'}));
    EXPECT_FALSE(decode_image_data({}));
}

// JPEG colour spaces beside RGB, and hostile JPEG data: a Huffman table
// with more codes than it can hold (which overran the tables of the decoder
// used before), and a progressive picture of hundreds of repeated scans.
TEST(ImageContent, JpegColourSpacesDecodeAndHostileDataIsRefused) {
    constexpr int w = 16, h = 16;
    auto near = [](const RgbaImage& img, uint8_t r, uint8_t g, uint8_t b) {
        for (size_t i = 0; i < img.pixels.size(); i += 4)
            if (std::abs(img.pixels[i] - r) > 6 || std::abs(img.pixels[i + 1] - g) > 6 ||
                std::abs(img.pixels[i + 2] - b) > 6 || img.pixels[i + 3] != 255)
                return false;
        return true;
    };
    {
        auto img = decode_image_data(encode_jpeg(std::vector<uint8_t>(w * h, 90), w, h, {JCS_GRAYSCALE}));
        ASSERT_TRUE(img) << img.error().chain();
        EXPECT_TRUE(near(*img, 90, 90, 90));
    }
    {
        // Adobe CMYK is stored inverted: full cyan and black samples mean no
        // ink, none of magenta and yellow full ink: a red picture.
        std::vector<uint8_t> cmyk;
        for (int i = 0; i < w * h; ++i) cmyk.insert(cmyk.end(), {255, 0, 0, 255});
        auto img = decode_image_data(encode_jpeg(cmyk, w, h, {JCS_CMYK}));
        ASSERT_TRUE(img) << img.error().chain();
        EXPECT_TRUE(near(*img, 255, 0, 0));
    }
    std::vector<uint8_t> rgb;
    for (int i = 0; i < w * h; ++i) rgb.insert(rgb.end(), {20, 200, 120});
    {
        auto jpeg = encode_jpeg(rgb, w, h, {JCS_RGB, true});
        auto img = decode_image_data(jpeg);
        ASSERT_TRUE(img) << img.error().chain();
        EXPECT_TRUE(near(*img, 20, 200, 120));
        // The last scan repeated until the picture has 600 scans.
        const size_t eoi = jpeg.size() - 2;
        size_t last = find_marker(jpeg, 0xDA), next = last;
        while ((next = find_marker(jpeg, 0xDA, last + 2)) != std::string::npos) last = next;
        const std::vector<uint8_t> scan(jpeg.begin() + long(last), jpeg.begin() + long(eoi));
        std::vector<uint8_t> hostile(jpeg.begin(), jpeg.begin() + long(eoi));
        for (int i = 0; i < 600; ++i) hostile.insert(hostile.end(), scan.begin(), scan.end());
        hostile.insert(hostile.end(), {0xFF, 0xD9});
        auto refused = decode_image_data(hostile);
        ASSERT_FALSE(refused);
        EXPECT_NE(refused.error().message().find("scans"), std::string::npos) << refused.error().message();
    }
    {
        auto jpeg = encode_jpeg(rgb, w, h, {});
        const size_t dht = find_marker(jpeg, 0xC4);
        ASSERT_NE(dht, std::string::npos);
        // Two lengths of 255 codes each: 510 codes for a table of 256.
        jpeg[dht + 5 + 14] = 255;
        jpeg[dht + 5 + 15] = 255;
        EXPECT_FALSE(decode_image_data(jpeg));
        EXPECT_FALSE(decode_image(jpeg, "jpg"));
        EXPECT_FALSE(image_data_size(jpeg));
    }
}

// A PNG whose image-data chunk declares a gigabyte it does not hold: the
// decoder used to grow its buffer to the declared length before reading.
TEST(ImageContent, APngChunkLongerThanTheDataIsRefused) {
    auto png = encode_png(gradient(4, 4), 4, 4);
    size_t idat = 8;
    while (idat + 8 <= png.size() && std::memcmp(&png[idat + 4], "IDAT", 4) != 0)
        idat += 12 + (size_t(png[idat]) << 24 | size_t(png[idat + 1]) << 16 | size_t(png[idat + 2]) << 8 | png[idat + 3]);
    ASSERT_LT(idat + 8, png.size());
    ASSERT_TRUE(decode_image_data(png));
    png[idat] = 0x40;  // 1 GiB and a little
    auto refused = decode_image_data(png);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message(), "PNG chunk runs past the end of the data");
    EXPECT_FALSE(decode_image(png, "png"));
}

// TGA has no signature; a header that promises far more pixels than the
// data could hold is refused instead of decoded into a field of zeros.
TEST(ImageContent, ATgaShorterThanItsPictureIsRefused) {
    const auto px = gradient(8, 4);
    std::vector<uint8_t> tga{0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 8, 0, 4, 0, 32, 0};
    tga.insert(tga.end(), px.begin(), px.end());
    auto img = decode_image(tga, "tga");
    ASSERT_TRUE(img) << img.error().chain();
    EXPECT_EQ(img->width, 8u);
    // The same header for 4096 x 4096 pixels over the same 128 bytes.
    tga[12] = 0x00, tga[13] = 0x10, tga[14] = 0x00, tga[15] = 0x10;
    auto refused = decode_image(tga, "tga");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message(), "TGA data shorter than its picture");
    EXPECT_FALSE(decode_image_data(tga));
}

// stb_image reads a PNM header's numbers into an int with no bound, and
// converts a 16-bit picture's channels as 8-bit ones, past its own buffer:
// such pictures (a hostile backglass's) are refused before it reads them,
// while a plain PGM still decodes, comments and all.
TEST(ImageContent, PnmPicturesStbWouldMisreadAreRefused) {
    std::string pgm = "P5\n# a comment\n2 2\n255\n";
    pgm += std::string("\x00\x40\x80\xff", 4);
    const std::vector<uint8_t> good(pgm.begin(), pgm.end());
    auto img = decode_image(good, "pgm");
    ASSERT_TRUE(img) << img.error().chain();
    EXPECT_EQ(img->width, 2u);
    EXPECT_EQ(img->pixels[4], 0x40);
    ASSERT_TRUE(image_data_size(good));

    const std::pair<std::string, std::string> cases[] = {
        {"P5 5555555555 2 255\n", "PNM header number out of range"},
        {"P6 2 2147483648 255\n", "PNM header number out of range"},
        {"P5\n2 2\n99999999999\n", "PNM header number out of range"},
        {"P5 554\v\r\r574\v\r574\v", "16-bit PNM pictures are not supported"},
    };
    for (const auto& [header, message] : cases) {
        std::vector<uint8_t> bad(header.begin(), header.end());
        bad.resize(bad.size() + 16, '1');
        auto refused = decode_image_data(bad);
        ASSERT_FALSE(refused) << header;
        EXPECT_EQ(refused.error().message(), message);
        EXPECT_FALSE(decode_image(bad, "ppm"));
        EXPECT_FALSE(image_data_size(bad));
    }
}

}  // namespace
}  // namespace vlm_renderer
