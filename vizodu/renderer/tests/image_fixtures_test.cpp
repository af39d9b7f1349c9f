/*
 * Produces the pictures and temporary folders that the image tests read. One gradient goes through
 * stb_image_write for PNG, JPEG and BMP, libwebp for WebP and libtiff for TIFF, while the GIF is
 * assembled by hand from palette indices and so shows other colours. The stb writers deliver their
 * bytes through append into a vector that write_file then saves; libtiff writes its file itself.
 */
#include "image_fixtures.h"
// (Named *_test.cpp so the component picks it up with the tests.)

#include <stdlib.h>
#include <tiffio.h>
#include <webp/encode.h>

#include <fstream>
#include <iterator>
#include <stdexcept>

#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb_image_write.h>

namespace vlm_renderer::testing {

namespace fs = std::filesystem;

std::vector<uint8_t> gradient(uint32_t w, uint32_t h) {
    // Channel values are cut to a byte, so the ramp wraps in larger pictures: x = 7 gives 280,
    // stored as 24.
    std::vector<uint8_t> px(size_t(w) * h * 4);
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) {
            uint8_t* p = &px[(size_t(y) * w + x) * 4];
            p[0] = uint8_t(x * 40), p[1] = uint8_t(y * 40), p[2] = 100, p[3] = 255;
        }
    return px;
}

namespace {
// The stb writers may call this several times for one picture, so it adds to the vector and never
// replaces what is there.
void append(void* ctx, void* data, int size) {
    auto* out = static_cast<std::vector<uint8_t>*>(ctx);
    out->insert(out->end(), static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size);
}

// A GIF whose LZW stream sends a clear code before every pixel, so the code
// width stays at 3 bits. Palette: black, red, green, blue.
std::vector<uint8_t> encode_gif(const std::vector<uint8_t>& indices, uint16_t w, uint16_t h) {
    // GIF stores its sizes low byte first. In 0xF1 the top bit announces a global palette and the
    // low three bits, here 1, give its size as 2^(1+1) = 4 colours.
    std::vector<uint8_t> g = {'G', 'I', 'F', '8', '9', 'a', uint8_t(w), uint8_t(w >> 8), uint8_t(h), uint8_t(h >> 8),
                              0xF1, 0, 0};
    const uint8_t palette[12] = {0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255};
    g.insert(g.end(), palette, palette + 12);
    const uint8_t desc[10] = {0x2C, 0, 0, 0, 0, uint8_t(w), uint8_t(w >> 8), uint8_t(h), uint8_t(h >> 8), 0};
    g.insert(g.end(), desc, desc + 10);
    g.push_back(2);  // minimum code size
    std::vector<uint8_t> bits;
    uint32_t acc = 0, nbits = 0;
    // Codes are packed lowest bit first. Clear (4), pixel 1, clear (4) make 4 + 8 + 256 = 268 in 9
    // bits: byte 12 goes out and one bit stays in acc.
    auto put = [&](uint32_t code) {
        acc |= code << nbits;
        nbits += 3;
        while (nbits >= 8) {
            bits.push_back(uint8_t(acc));
            acc >>= 8;
            nbits -= 8;
        }
    };
    for (uint8_t i : indices) {
        put(4);
        put(i);
    }
    put(5);
    if (nbits) bits.push_back(uint8_t(acc));
    // GIF data travels in blocks led by a length byte, hence at most 255 bytes each; a block of
    // length 0 ends them.
    for (size_t i = 0; i < bits.size(); i += 255) {
        const size_t n = std::min<size_t>(255, bits.size() - i);
        g.push_back(uint8_t(n));
        g.insert(g.end(), bits.begin() + long(i), bits.begin() + long(i + n));
    }
    g.push_back(0);
    g.push_back(0x3B);
    return g;
}
}  // namespace

std::vector<uint8_t> encode_png(const std::vector<uint8_t>& rgba, uint32_t w, uint32_t h, int comp) {
    // Keeps the first comp channels of each pixel, so 3 drops the alpha. comp must lie between 1
    // and 4.
    std::vector<uint8_t> src;
    for (size_t i = 0; i < rgba.size(); i += 4)
        for (int c = 0; c < comp; ++c) src.push_back(rgba[i + size_t(c)]);
    std::vector<uint8_t> out;
    stbi_write_png_to_func(append, &out, int(w), int(h), comp, src.data(), int(w) * comp);
    return out;
}

void write_file(const fs::path& p, const std::vector<uint8_t>& bytes) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), long(bytes.size()));
}

std::vector<uint8_t> read_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    // A file that cannot be opened yields an empty vector, not an error.
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_all_formats(const fs::path& dir, const std::string& stem, uint32_t w, uint32_t h) {
    fs::create_directories(dir);
    const auto px = gradient(w, h);
    write_file(dir / (stem + ".png"), encode_png(px, w, h));
    std::vector<uint8_t> out;
    stbi_write_jpg_to_func(append, &out, int(w), int(h), 4, px.data(), 95);
    write_file(dir / (stem + ".jpg"), out);
    // append only adds, so without this the BMP file would begin with the JPEG's bytes.
    out.clear();
    stbi_write_bmp_to_func(append, &out, int(w), int(h), 4, px.data());
    write_file(dir / (stem + ".bmp"), out);
    std::vector<uint8_t> idx(size_t(w) * h);
    // Indices run 1, 2, 3, 1 and so on: red, green, blue in turn, never the black entry 0.
    for (size_t i = 0; i < idx.size(); ++i) idx[i] = uint8_t(1 + i % 3);
    write_file(dir / (stem + ".gif"), encode_gif(idx, uint16_t(w), uint16_t(h)));
    uint8_t* webp = nullptr;
    size_t n = WebPEncodeLosslessRGBA(px.data(), int(w), int(h), int(w) * 4, &webp);
    write_file(dir / (stem + ".webp"), std::vector<uint8_t>(webp, webp + n));
    WebPFree(webp);
    TIFF* t = TIFFOpen((dir / (stem + ".tif")).c_str(), "w");
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, w);
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, h);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 4);
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    // RGB accounts for three samples; the fourth has to be declared, here as alpha not multiplied
    // into the colours.
    uint16_t extra = EXTRASAMPLE_UNASSALPHA;
    TIFFSetField(t, TIFFTAG_EXTRASAMPLES, 1, &extra);
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, h);
    for (uint32_t y = 0; y < h; ++y) TIFFWriteScanline(t, const_cast<uint8_t*>(&px[size_t(y) * w * 4]), y, 0);
    TIFFClose(t);
}

TempDir::TempDir() {
    std::string tmpl = (fs::temp_directory_path() / "vlm-render-XXXXXX").string();
    // mkdtemp replaces the X's in place, so it needs a writable string, and path is taken only
    // afterwards.
    if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp");
    path = tmpl;
}

TempDir::~TempDir() {
    // With an error code a failed removal does not throw, which in a destructor would end the
    // program.
    std::error_code ec;
    fs::remove_all(path, ec);
}

}  // namespace vlm_renderer::testing
