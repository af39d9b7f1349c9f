#pragma once
// Writes DirectB2S backglass files for tests, the benchmark, the fuzz seeds
// and the demo: PNG pictures encoded by stb_image_write, Base64 text and
// the XML around them.
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace vlm_directb2s::testing {

struct Rgba {
    std::uint8_t r = 0, g = 0, b = 0, a = 255;
};

// A w x h picture of one colour (straight RGBA bytes).
std::vector<std::uint8_t> solid(std::uint32_t w, std::uint32_t h, Rgba colour);
// PNG bytes of RGBA pixels.
std::vector<std::uint8_t> encode_png(std::span<const std::uint8_t> rgba, std::uint32_t w, std::uint32_t h);
// Standard Base64 with padding.
std::string base64(std::span<const std::uint8_t> bytes);
// Base64 of a one-colour PNG.
std::string png_base64(std::uint32_t w, std::uint32_t h, Rgba colour);

struct BulbSpec {
    std::string image;  // Base64 of the lamp's picture
    std::int32_t loc_x = 0, loc_y = 0;
    std::uint32_t width = 0, height = 0;
    std::int32_t z_order = 0;
};

// A <Bulb> lit at start on the backglass.
std::string bulb_xml(const BulbSpec& bulb);

// A whole document: root values, one BackglassImage and the bulbs.
std::string directb2s_document(const std::string& name, const std::string& background_base64,
                               const std::vector<BulbSpec>& bulbs);

// A w x h backglass for the demo and the benchmark: a vertical gradient
// from `top` to `bottom` with a frame, and `lamps` round lamps in rows.
std::string showcase_directb2s(const std::string& name, std::uint32_t w, std::uint32_t h, Rgba top, Rgba bottom,
                               std::uint32_t lamps);

}  // namespace vlm_directb2s::testing
