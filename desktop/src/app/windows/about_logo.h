#pragma once
// The About window's logo, embedded in the program (1260 x 691).
#include <optional>

#include "desktop/src/app/frame/frame_services.h"

namespace vlm_desktop::app {

// The logo decoded to RGBA; none when it cannot be decoded.
std::optional<RgbaImage> about_logo_rgba();

}  // namespace vlm_desktop::app
