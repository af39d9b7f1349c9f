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
// with sprites, morphs, shared assets or scripts before it gives the stage,
// and so does one that moves its shapes between frames (its picture then
// goes across its stage).
SizePx get_swf_content_size(std::span<const uint8_t> movie);

// Where a movie shows its picture: pixels from its stage's top-left corner.
struct StillPlacement {
    float x = 0, y = 0, w = 0, h = 0;
    bool operator==(const StillPlacement&) const = default;
};

// The bitmap tag of a movie that is one still picture, not yet decoded,
// with the size its header declares (none when that cannot be read) and
// where the movie's first shown frame places its shapes when that is not
// at their own bounds; nothing for animated, scripted or unreadable
// movies. A
// movie whose placements change between frames that show something is
// animated, however few bitmaps it holds.
struct StaticSwfBitmap {
    uint16_t code = 0;
    std::vector<uint8_t> body;
    std::optional<SizePx> size;
    std::optional<StillPlacement> placed;
};
std::optional<StaticSwfBitmap> find_static_swf_bitmap(std::span<const uint8_t> movie);
std::optional<swf::RgbaImage> decode_static_swf_bitmap(const StaticSwfBitmap& bitmap);

// The movie's single bitmap at its natural size, when the movie is one
// still picture; nothing for animated, scripted or unreadable movies.
std::optional<swf::RgbaImage> try_extract_static_swf(std::span<const uint8_t> movie);

}  // namespace vlm_theme
