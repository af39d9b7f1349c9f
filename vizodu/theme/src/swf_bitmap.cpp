/*
 * Decodes the bitmap tags of a SWF into RGBA pixels. Lossless tags are inflated and unpacked here,
 * while JPEG tags are split into picture and alpha, repaired at the front and handed to the
 * general image decoder. Sizes are held against BitmapLimits before pixels are allocated here, and
 * malformed input gives no value. swf_bitmap_size reads only headers, so a caller can learn the
 * size before paying for the decoding.
 */
#include "vizodu/theme/swf_bitmap.h"

#include <algorithm>

#include "vizodu/theme/swf.h"

namespace vlm_theme::swf {

namespace {

// The sides are tested before the product is used, and 64-bit operands keep it from overflowing
// for the 16-bit sizes of these tags.
bool within(uint64_t w, uint64_t h, const BitmapLimits& limits) {
    return w > 0 && h > 0 && w <= limits.max_side && h <= limits.max_side && w * h <= limits.max_pixels;
}

}  // namespace

std::optional<RgbaImage> decode_swf_lossless_bitmap(uint16_t code, std::span<const uint8_t> body,
                                                    const BitmapLimits& limits) {
    if (code != tag::kDefineBitsLossless && code != tag::kDefineBitsLossless2) return std::nullopt;
    const bool alpha = code == tag::kDefineBitsLossless2;
    // The fixed part is a 2-byte id, the format byte and two 16-bit sides. Format 3 adds one byte
    // for the size of its colour table.
    if (body.size() < 7) return std::nullopt;
    const uint8_t format = body[2];
    const uint32_t w = u16le(body.data() + 3);
    const uint32_t h = u16le(body.data() + 5);
    if (format != 3 && format != 4 && format != 5) return std::nullopt;
    if (format == 3 && body.size() < 8) return std::nullopt;
    // Must come before the byte counts below, as it bounds both the inflation and the pixel
    // buffer.
    if (!within(w, h, limits)) return std::nullopt;

    // Bytes the format needs: colour table and padded index rows, padded
    // 15-bit rows, or unpadded 32-bit pixels. Nothing beyond is inflated.
    const size_t entry = alpha ? 4 : 3;
    // The byte stores the number of colours less one, so 255 means 256 entries.
    const size_t table = format == 3 ? (size_t(body[7]) + 1) * entry : 0;
    // Rows are padded to a multiple of 4 bytes: 5 indices take 8 bytes, and 3 pixels of 15 bits
    // take 6 padded to 8.
    const size_t row = format == 3 ? (size_t(w) + 3) & ~size_t(3)
                       : format == 4 ? (size_t(w) * 2 + 3) & ~size_t(3)
                                     : size_t(w) * 4;
    const size_t need = table + row * h;
    auto data = inflate_zlib(body.subspan(format == 3 ? 8 : 7), need, true);
    // A stream may end properly before `need` bytes; refusing it here keeps the loops below within
    // `data`.
    if (!data || data->size() < need) return std::nullopt;

    RgbaImage img;
    img.width = w;
    img.height = h;
    img.pixels.resize(size_t(w) * h * 4);
    uint8_t* out = img.pixels.data();
    const uint8_t* in = data->data();
    if (format == 3) {
        const size_t entries = size_t(body[7]) + 1;
        for (uint32_t y = 0; y < h; ++y) {
            const uint8_t* src = in + table + size_t(y) * row;
            for (uint32_t x = 0; x < w; ++x, out += 4) {
                const size_t index = src[x];
                // An index beyond the table would read pixel rows as colours, or run past the
                // data, so the whole bitmap is refused.
                if (index >= entries) return std::nullopt;
                const uint8_t* c = in + index * entry;
                if (alpha && c[3] == 0) {
                    out[0] = out[1] = out[2] = out[3] = 0;
                } else {
                    out[0] = c[0];
                    out[1] = c[1];
                    out[2] = c[2];
                    out[3] = alpha ? c[3] : 255;
                }
            }
        }
    } else if (format == 4) {
        for (uint32_t y = 0; y < h; ++y) {
            const uint8_t* src = in + size_t(y) * row;
            for (uint32_t x = 0; x < w; ++x, out += 4) {
                // Pixels are big-endian, with five bits each for red, green and blue below an
                // unused top bit.
                const unsigned v = unsigned(src[x * 2] << 8) | src[x * 2 + 1];
                // Five bits are widened by shifting, so the highest value, 31, becomes 248.
                out[0] = uint8_t(((v >> 10) & 0x1F) << 3);
                out[1] = uint8_t(((v >> 5) & 0x1F) << 3);
                out[2] = uint8_t((v & 0x1F) << 3);
                out[3] = 255;
            }
        }
    } else {
        for (size_t i = 0; i < size_t(w) * h; ++i, in += 4, out += 4) {
            // Each pixel is stored with alpha first and then red, green and blue; the output puts
            // alpha last.
            const unsigned a = in[0];
            if (alpha) {
                for (int c = 0; c < 3; ++c) {
                    unsigned v = in[1 + c];
                    // Colours are stored multiplied by alpha and are divided back here: 64 at
                    // alpha 128 gives 127. The clamp covers a colour larger than its alpha. Alpha
                    // 0 is left out to avoid dividing by zero, and 255 would change nothing.
                    if (a > 0 && a < 255) v = std::min(v * 255 / a, 255u);
                    out[c] = uint8_t(v);
                }
                out[3] = uint8_t(a);
            } else {
                // Without alpha the first byte of the pixel is ignored and the pixel is opaque.
                out[0] = in[1];
                out[1] = in[2];
                out[2] = in[3];
                out[3] = 255;
            }
        }
    }
    return img;
}

namespace {

// A JPEG tag's picture without an erroneous leading FF D9 FF D8 and from a
// second start-of-image marker near the start, where there is one.
std::span<const uint8_t> fixed_jpeg(std::span<const uint8_t> jpeg) {
    if (jpeg.size() >= 4 && jpeg[0] == 0xFF) {
        // The four bytes are an end marker followed by a start marker. Dropping the first two
        // leaves data that begins with a start marker, as the next test expects.
        if (jpeg[1] == 0xD9 && jpeg[2] == 0xFF && jpeg[3] == 0xD8) jpeg = jpeg.subspan(2);
        if (jpeg.size() >= 2 && jpeg[0] == 0xFF && jpeg[1] == 0xD8) {
            const size_t window = std::min<size_t>(jpeg.size(), 512);
            // Begins after the first marker and looks only within the first 512 bytes. If a second
            // start marker is found, the data before it is dropped.
            for (size_t i = 2; i + 1 < window; ++i) {
                if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xD8) {
                    jpeg = jpeg.subspan(i);
                    break;
                }
            }
        }
    }
    return jpeg;
}

// The formats a JPEG tag may hold: JPEG, and from SWF 8 on PNG and GIF.
// Anything else is not handed to the decoders, some of which (TGA) have
// no signature and would read any bytes as a picture.
bool tag_picture_format(std::span<const uint8_t> picture) {
    auto starts = [&](std::initializer_list<uint8_t> magic) {
        return picture.size() >= magic.size() && std::equal(magic.begin(), magic.end(), picture.begin());
    };
    return starts({0xFF, 0xD8}) || starts({0x89, 'P', 'N', 'G'}) || starts({'G', 'I', 'F', '8'});
}

// The picture part of a JPEG tag's body (after the id, and for JPEG3/4
// the alpha offset and deblocking), and the alpha data after it.
struct JpegParts {
    // Both spans point into the tag's body and are valid only as long as it is.
    std::span<const uint8_t> picture;
    std::optional<std::span<const uint8_t>> alpha;
};
std::optional<JpegParts> jpeg_parts(uint16_t code, std::span<const uint8_t> body) {
    if (code == tag::kDefineBitsJpeg2) {
        if (body.size() < 2) return std::nullopt;
        return JpegParts{body.subspan(2), std::nullopt};
    }
    if (code != tag::kDefineBitsJpeg3 && code != tag::kDefineBitsJpeg4) return std::nullopt;
    // The id takes 2 bytes and the picture length 4; JPEG4 has 2 more for deblocking.
    const size_t header = code == tag::kDefineBitsJpeg3 ? 6 : 8;
    if (body.size() < header) return std::nullopt;
    // Held in 64 bits so that adding the header cannot wrap for a length near the 32-bit maximum.
    const uint64_t jpeg_len = u32le(body.data() + 2);
    if (body.size() < header + jpeg_len) return std::nullopt;
    return JpegParts{body.subspan(header, size_t(jpeg_len)), body.subspan(header + size_t(jpeg_len))};
}

}  // namespace

// Gives the size a tag declares, without inflating or decoding pixels. It is not checked against
// any limits, which is left to the caller.
std::optional<std::pair<uint32_t, uint32_t>> swf_bitmap_size(uint16_t code, std::span<const uint8_t> body) {
    if (code == tag::kDefineBitsLossless || code == tag::kDefineBitsLossless2) {
        if (body.size() < 7) return std::nullopt;
        return std::pair<uint32_t, uint32_t>{u16le(body.data() + 3), u16le(body.data() + 5)};
    }
    auto parts = jpeg_parts(code, body);
    if (!parts) return std::nullopt;
    const auto picture = fixed_jpeg(parts->picture);
    if (!tag_picture_format(picture)) return std::nullopt;
    return vlm_renderer::image_data_size(picture);
}

std::optional<RgbaImage> decode_swf_jpeg_data(std::span<const uint8_t> jpeg,
                                              std::optional<std::span<const uint8_t>> alpha_zlib,
                                              const BitmapLimits& limits) {
    // The repair comes before the format test, because data with the bad prefix starts with FF D9
    // and would be refused.
    jpeg = fixed_jpeg(jpeg);
    if (!tag_picture_format(jpeg)) return std::nullopt;
    auto decoded = vlm_renderer::decode_image_data(jpeg, {limits.max_side, limits.max_pixels});
    if (!decoded) return std::nullopt;
    RgbaImage img = std::move(*decoded);
    if (alpha_zlib) {
        const size_t count = size_t(img.width) * img.height;
        // One alpha byte per pixel in row order: a 2 x 2 picture needs 4. Bytes beyond that are
        // not inflated.
        auto alpha = inflate_zlib(*alpha_zlib, count, true);
        // Alpha data that cannot be inflated refuses the whole picture.
        if (!alpha) return std::nullopt;
        // A stream that ends properly but too early is ignored, leaving the alpha from the
        // picture's own decoding.
        if (alpha->size() >= count)
            for (size_t i = 0; i < count; ++i) img.pixels[i * 4 + 3] = (*alpha)[i];
    }
    return img;
}

std::optional<RgbaImage> decode_swf_jpeg_bitmap(uint16_t code, std::span<const uint8_t> body,
                                                const BitmapLimits& limits) {
    auto parts = jpeg_parts(code, body);
    if (!parts) return std::nullopt;
    return decode_swf_jpeg_data(parts->picture, parts->alpha, limits);
}

// Makes one JPEG stream from shared tables and a picture stored without them. FF D8 T FF D9 and FF
// D8 P FF D9 become FF D8 T P FF D9.
std::vector<uint8_t> join_jpeg_tables(std::span<const uint8_t> tables, std::span<const uint8_t> image) {
    auto skip_bad_prefix = [](std::span<const uint8_t> d) {
        if (d.size() >= 4 && d[0] == 0xFF && d[1] == 0xD9 && d[2] == 0xFF && d[3] == 0xD8) d = d.subspan(2);
        return d;
    };
    tables = skip_bad_prefix(tables);
    image = skip_bad_prefix(image);
    std::vector<uint8_t> out;
    // Fewer than 4 bytes cannot hold a start and an end marker, so there are no tables to add and
    // the picture is returned alone.
    if (tables.size() < 4) {
        out.assign(image.begin(), image.end());
        return out;
    }
    // The end marker of the tables has to go, or a decoder would stop before reaching the picture.
    if (tables[tables.size() - 2] == 0xFF && tables[tables.size() - 1] == 0xD9) tables = tables.first(tables.size() - 2);
    // The start marker is dropped because the tables already bring one.
    if (image.size() >= 2 && image[0] == 0xFF && image[1] == 0xD8) image = image.subspan(2);
    out.reserve(tables.size() + image.size());
    out.insert(out.end(), tables.begin(), tables.end());
    out.insert(out.end(), image.begin(), image.end());
    return out;
}

}  // namespace vlm_theme::swf
