#pragma once
// SWF bitmap tags to RGBA: DefineBitsLossless / DefineBitsLossless2 and
// DefineBitsJPEG2 / 3 / 4. Used by the static-image test of theme movies
// and by the SWF player's bitmap characters.
#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "vizodu/renderer/image_decode.h"

namespace vlm_theme::swf {

using RgbaImage = vlm_renderer::RgbaImage;

namespace tag {
inline constexpr uint16_t kEnd = 0;
inline constexpr uint16_t kShowFrame = 1;
inline constexpr uint16_t kDefineShape = 2;
inline constexpr uint16_t kDefineBitsLossless = 20;
inline constexpr uint16_t kDefineBitsJpeg2 = 21;
inline constexpr uint16_t kDefineBitsJpeg3 = 35;
inline constexpr uint16_t kDefineBitsLossless2 = 36;
inline constexpr uint16_t kDefineSprite = 39;
inline constexpr uint16_t kDefineVideoStream = 60;
inline constexpr uint16_t kVideoFrame = 61;
inline constexpr uint16_t kDefineBitsJpeg4 = 90;
}  // namespace tag

// Bounds of a decoded bitmap; pictures beyond them are not decoded.
struct BitmapLimits {
    uint32_t max_side = 16384;
    uint64_t max_pixels = uint64_t(64) << 20;
};

// A DefineBitsLossless (code 20) or DefineBitsLossless2 (code 36) body as
// RGBA (colour-mapped, 15-bit and 32-bit formats; premultiplied colour of
// the alpha form made straight). Only the bytes the format and size need
// are inflated. Nothing for any other code, format or damaged data.
std::optional<RgbaImage> decode_swf_lossless_bitmap(uint16_t code, std::span<const uint8_t> body,
                                                    const BitmapLimits& limits = {});

// A DefineBitsJPEG2 (21), JPEG3 (35) or JPEG4 (90) body as RGBA. The
// picture may be JPEG, PNG or GIF (recognised from its content; any other
// format is refused); JPEG3/4 alpha data replaces the alpha when it holds a
// byte for every pixel.
std::optional<RgbaImage> decode_swf_jpeg_bitmap(uint16_t code, std::span<const uint8_t> body,
                                                const BitmapLimits& limits = {});

// The width and height a bitmap tag's body declares (20, 36: the lossless
// header; 21, 35, 90: the picture's own header), read without decoding;
// nothing for other codes or an unreadable header.
std::optional<std::pair<uint32_t, uint32_t>> swf_bitmap_size(uint16_t code, std::span<const uint8_t> body);

// The picture bytes of a JPEG tag with the erroneous-header fix-ups
// applied (a leading FF D9 FF D8, a second start-of-image marker near the
// start), then decoded; `alpha_zlib` is the compressed alpha plane, if any.
std::optional<RgbaImage> decode_swf_jpeg_data(std::span<const uint8_t> jpeg,
                                              std::optional<std::span<const uint8_t>> alpha_zlib,
                                              const BitmapLimits& limits = {});

// DefineBits: the movie's JPEGTables and the tag's image joined into one
// JPEG stream for decode_swf_jpeg_data (the tables' end-of-image marker
// and the image's start-of-image marker, after any erroneous leading
// FF D9 FF D8, are dropped). Empty tables give the image unchanged.
std::vector<uint8_t> join_jpeg_tables(std::span<const uint8_t> tables, std::span<const uint8_t> image);

}  // namespace vlm_theme::swf
