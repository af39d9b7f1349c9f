#pragma once
// The window icon embedded in the program, decoded to RGBA.
#include <cstdint>
#include <vector>

namespace vlm_desktop::app {

struct WindowIcon {
    std::vector<std::uint8_t> rgba;
    int width = 0, height = 0;
};

// The embedded icon; a transparent 32 x 32 picture when it cannot be decoded.
WindowIcon window_icon_rgba();

}  // namespace vlm_desktop::app
