#pragma once
// A palette colour as 0xRRGGBBAA, the way the tests' tables write them.
#include <cstdint>

#include "desktop/src/ui/toolbar/theme_palette.h"

namespace vlm_desktop::ui {

constexpr std::uint32_t packed(Rgba c) {
    return (std::uint32_t{c.r} << 24) | (std::uint32_t{c.g} << 16) | (std::uint32_t{c.b} << 8) | c.a;
}

}  // namespace vlm_desktop::ui
