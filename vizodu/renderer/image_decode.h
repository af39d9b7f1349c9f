#pragma once
// Image files to 8-bit RGBA, for the asset workers and for callers that
// load a picture synchronously (the letter picker).
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "common/error.h"

namespace vlm_renderer {

// RGBA8 pixels, rows top first, width x height x 4 bytes, straight alpha.
struct RgbaImage {
    std::vector<uint8_t> pixels;
    uint32_t width = 0;
    uint32_t height = 0;
};

// Largest decoded image accepted.
constexpr uint64_t kMaxDecodedBytes = 512ull << 20;

// Opens the file (matching its name without regard to ASCII case when the
// exact path is missing) and decodes it by its extension: PNG, JPEG, GIF
// (first frame), BMP, TGA, PSD, HDR, PNM, WebP, TIFF. Every failure is
// logged and returned.
vlm::Result<RgbaImage> load_image_rgba(const std::filesystem::path& path);

// Decodes bytes of the format named by `extension` (lower case, no dot).
vlm::Result<RgbaImage> decode_image(std::span<const uint8_t> bytes, std::string_view extension,
                                    uint64_t max_bytes = kMaxDecodedBytes);

// Bounds for pictures that come from untrusted files (theme archives).
struct DecodeLimits {
    uint32_t max_side = 16384;         // pixels, either side
    uint64_t max_pixels = 64ull << 20;  // width x height
};

// The width and height a picture's header gives, for the formats
// decode_image_data recognises; none for data it does not recognise.
// Nothing is decoded.
std::optional<std::pair<uint32_t, uint32_t>> image_data_size(std::span<const uint8_t> bytes);

// Decodes bytes whose format is recognised from their own signature, not
// from a file name. A picture beyond the limits is a decoding failure.
vlm::Result<RgbaImage> decode_image_data(std::span<const uint8_t> bytes, const DecodeLimits& limits = {});

}  // namespace vlm_renderer
