#pragma once
// What the theme needs to know of a SWF movie before a player gets it:
// stage size, size of the main shape, and whether it is only one still
// bitmap (then it is shown as a picture, without a player). None of these
// fails: unreadable movies give the documented defaults.
#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "vizodu/theme/swf_bitmap.h"

namespace vlm_theme {

using SizePx = std::pair<uint32_t, uint32_t>;

// The movie's FrameSize in pixels, or 1024 x 768.
SizePx read_swf_stage_size(std::span<const uint8_t> movie);

// The bounds of the first DefineShape, or else the stage size; a movie
// with sprites, morphs, shared assets or scripts before it gives the stage.
SizePx get_swf_content_size(std::span<const uint8_t> movie);

// The bitmap tag of a movie that is one still picture, not yet decoded,
// with the size its header declares (none when that cannot be read);
// nothing for animated, scripted or unreadable movies.
struct StaticSwfBitmap {
    uint16_t code = 0;
    std::vector<uint8_t> body;
    std::optional<SizePx> size;
};
std::optional<StaticSwfBitmap> find_static_swf_bitmap(std::span<const uint8_t> movie);
std::optional<swf::RgbaImage> decode_static_swf_bitmap(const StaticSwfBitmap& bitmap);

// The movie's single bitmap at its natural size, when the movie is one
// still picture; nothing for animated, scripted or unreadable movies.
std::optional<swf::RgbaImage> try_extract_static_swf(std::span<const uint8_t> movie);

}  // namespace vlm_theme
