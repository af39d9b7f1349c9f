#pragma once
// Whether the atlas is to hold a character, read from the ranges its next
// build would be given (on a copy, so the glyphs' own state stays).
#include <cstddef>
#include <cstdint>
#include <vector>

#include "desktop/src/texts/glyphs.h"

namespace vlm_desktop::ui::testing {

inline bool holds(AtlasGlyphs glyphs, char32_t c) {
    const std::vector<std::uint16_t> ranges = glyphs.ranges();
    for (std::size_t i = 0; i + 1 < ranges.size(); i += 2)
        if (c >= ranges[i] && c <= ranges[i + 1]) return true;
    return false;
}

}  // namespace vlm_desktop::ui::testing
