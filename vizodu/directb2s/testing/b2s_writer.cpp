/*
 * Builds DirectB2S documents in memory, from raw pixels to finished XML text. Pixel buffers are
 * tightly packed RGBA, four bytes each, row by row; they pass through encode_png and base64, and
 * the resulting string becomes an attribute value. The functions share no state, so the order of
 * calls is set by the data alone. Strings enter the XML verbatim, so names and pictures must
 * already be valid inside a double-quoted attribute.
 */
#include "vizodu/directb2s/testing/b2s_writer.h"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STB_IMAGE_WRITE_STATIC
#include <stb_image_write.h>

namespace vlm_directb2s::testing {

std::vector<std::uint8_t> solid(std::uint32_t w, std::uint32_t h, Rgba colour) {
    // The cast widens the product before multiplying, so large pictures do not wrap at 32 bits.
    std::vector<std::uint8_t> px(std::size_t(w) * h * 4);
    for (std::size_t i = 0; i < px.size(); i += 4) {
        px[i] = colour.r;
        px[i + 1] = colour.g;
        px[i + 2] = colour.b;
        px[i + 3] = colour.a;
    }
    return px;
}

std::vector<std::uint8_t> encode_png(std::span<const std::uint8_t> rgba, std::uint32_t w, std::uint32_t h) {
    std::vector<std::uint8_t> out;
    // stb takes a plain function pointer, so the lambda captures nothing and the target vector
    // travels through ctx.
    auto append = [](void* ctx, void* data, int size) {
        auto* v = static_cast<std::vector<std::uint8_t>*>(ctx);
        auto* p = static_cast<const std::uint8_t*>(data);
        v->insert(v->end(), p, p + size);
    };
    // The last argument is the row stride in bytes, so rgba must hold w * h * 4 bytes without row
    // padding.
    stbi_write_png_to_func(append, &out, int(w), int(h), 4, rgba.data(), int(w) * 4);
    return out;
}

std::string base64(std::span<const std::uint8_t> bytes) {
    static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    // Four characters per started group of three bytes: 5 bytes give (5 + 2) / 3 * 4 = 8.
    out.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        const std::uint32_t v = (std::uint32_t(bytes[i]) << 16) | (std::uint32_t(bytes[i + 1]) << 8) | bytes[i + 2];
        for (int k = 3; k >= 0; --k) out.push_back(kAlphabet[(v >> (6 * k)) & 63]);
    }
    const std::size_t rest = bytes.size() - i;
    if (rest > 0) {
        // One or two left-over bytes sit at the top of the 24-bit group and the missing ones count
        // as zero. "hi" is 0x686900, giving symbols 26, 6, 36 and then padding: "aGk=".
        std::uint32_t v = std::uint32_t(bytes[i]) << 16;
        if (rest == 2) v |= std::uint32_t(bytes[i + 1]) << 8;
        out.push_back(kAlphabet[(v >> 18) & 63]);
        out.push_back(kAlphabet[(v >> 12) & 63]);
        out.push_back(rest == 2 ? kAlphabet[(v >> 6) & 63] : '=');
        out.push_back('=');
    }
    return out;
}

std::string png_base64(std::uint32_t w, std::uint32_t h, Rgba colour) {
    return base64(encode_png(solid(w, h, colour), w, h));
}

std::string bulb_xml(const BulbSpec& b) {
    return fmt::format(
        R"(<Bulb ID="1" Parent="Backglass" InitialState="1" Visible="1" LocX="{}" LocY="{}" Width="{}" Height="{}" ZOrder="{}" Image="{}" />)",
        b.loc_x, b.loc_y, b.width, b.height, b.z_order, b.image);
}

std::string directb2s_document(const std::string& name, const std::string& background_base64,
                               const std::vector<BulbSpec>& bulbs) {
    std::string lamps;
    for (const auto& b : bulbs) lamps += "    " + bulb_xml(b) + "\n";
    return fmt::format(R"(<?xml version="1.0" encoding="utf-8"?>
<DirectB2SData Version="1.2">
  <Name Value="{}" />
  <TableType Value="3" />
  <DMDType Value="1" />
  <GrillHeight Value="0" />
  <DualBackglass Value="0" />
  <Illumination>
{}  </Illumination>
  <Images>
    <BackglassImage Value="{}" />
  </Images>
</DirectB2SData>
)",
                       name, lamps, background_base64);
}

std::string showcase_directb2s(const std::string& name, std::uint32_t w, std::uint32_t h, Rgba top, Rgba bottom,
                               std::uint32_t lamps) {
    std::vector<std::uint8_t> px(std::size_t(w) * h * 4);
    // The frame is a fortieth of the shorter side but at least 4 pixels, so 720 gives 18.
    const std::uint32_t frame = std::max<std::uint32_t>(4, std::min(w, h) / 40);
    for (std::uint32_t y = 0; y < h; ++y) {
        // Dividing by h - 1 makes the last row exactly `bottom`; a single row would divide by zero
        // and takes `top`.
        const float t = h > 1 ? float(y) / float(h - 1) : 0.0f;
        for (std::uint32_t x = 0; x < w; ++x) {
            std::uint8_t* p = px.data() + (std::size_t(y) * w + x) * 4;
            // If w is below frame, w - frame wraps, but x < frame already covers the whole row;
            // the same holds for y.
            const bool border = x < frame || y < frame || x >= w - frame || y >= h - frame;
            p[0] = border ? 230 : std::uint8_t(top.r + (bottom.r - top.r) * t);
            p[1] = border ? 190 : std::uint8_t(top.g + (bottom.g - top.g) * t);
            p[2] = border ? 60 : std::uint8_t(top.b + (bottom.b - top.b) * t);
            p[3] = 255;
        }
    }
    // Round lamps with soft edges, in rows across the lower half.
    const std::uint32_t per_row = std::max<std::uint32_t>(1, std::min<std::uint32_t>(lamps, 10));
    // A lamp fills half its column: w = 1000 with ten per row gives 50. per_row is at least 1, so
    // zero lamps do not divide by zero.
    const std::uint32_t size = std::max<std::uint32_t>(8, w / (per_row * 2));
    std::vector<BulbSpec> bulbs;
    const Rgba colours[] = {{255, 80, 60, 255}, {255, 220, 70, 255}, {80, 220, 255, 255}, {120, 255, 120, 255}};
    for (std::uint32_t i = 0; i < lamps; ++i) {
        const Rgba c = colours[i % 4];
        std::vector<std::uint8_t> lamp(std::size_t(size) * size * 4);
        const float r = size / 2.0f;
        for (std::uint32_t y = 0; y < size; ++y)
            for (std::uint32_t x = 0; x < size; ++x) {
                // Distance from the pixel's centre to the lamp's centre, in radii.
                const float d = std::hypot(x + 0.5f - r, y + 0.5f - r) / r;
                std::uint8_t* p = lamp.data() + (std::size_t(y) * size + x) * 4;
                p[0] = c.r;
                p[1] = c.g;
                p[2] = c.b;
                // Opaque up to two thirds of the radius, then fading linearly: d = 0.75 gives 191.
                // The first branch keeps negative values out of the cast.
                p[3] = d >= 1.0f ? 0 : std::uint8_t(255 * std::min(1.0f, (1.0f - d) * 3.0f));
            }
        const std::uint32_t row = i / per_row, col = i % per_row;
        BulbSpec b;
        b.image = base64(encode_png(lamp, size, size));
        b.width = b.height = size;
        // Centred in its column: with w = 1000 and size 50, lamp 1 starts at 100 + 25 = 125.
        b.loc_x = std::int32_t(w / per_row * col + (w / per_row - size) / 2);
        b.loc_y = std::int32_t(h / 2 + row * (size + size / 4));
        b.z_order = std::int32_t(i % 3);
        bulbs.push_back(std::move(b));
    }
    return directb2s_document(name, base64(encode_png(px, w, h)), bulbs);
}

}  // namespace vlm_directb2s::testing
