#pragma once
// Drawing helpers over Dear ImGui for the desktop's own widgets.
#include <cstdint>
#include <optional>

#include <imgui.h>

#include "desktop/src/ui/toolbar/theme_palette.h"

namespace vlm_desktop::ui {

// A stored (premultiplied) palette colour as the toolkit blends it:
// straight alpha.
ImU32 to_imgui(Rgba stored);
ImVec4 to_imgui_vec(Rgba stored);

// The theme and palette of the current toolkit context, stored once per
// frame by the main window and read by the custom widgets.
void store_context_theme(std::uint8_t theme, const ThemePalette& palette);
std::optional<std::uint8_t> context_theme();
// The stored palette, or the default theme's when none is stored yet.
const ThemePalette& context_palette();
// Forgets what was stored for the current context (when it is destroyed).
void forget_context_theme();

// A fill whose colour bytes are already multiplied by its alpha and may
// exceed it (a light that adds to what is below): drawn with premultiplied
// blending for this one shape.
void add_premultiplied_rect_filled(ImDrawList* list, ImVec2 min, ImVec2 max, Rgba colour, float rounding);

// A soft shadow around `min`..`max`, drawn into `list` behind the shape.
void draw_shadow(ImDrawList* list, ImVec2 min, ImVec2 max, float spread = 12, std::uint8_t alpha = 90);

}  // namespace vlm_desktop::ui
