#pragma once
// The interface themes as the toolkit's style: colours per widget state,
// rounding and spacing. Pure functions of a style, so a theme change is
// tested without a window.
#include <cstdint>

#include <imgui.h>

#include "desktop/src/config/enums.h"

namespace vlm_desktop::app {

struct Rgba {
    std::uint8_t r = 0, g = 0, b = 0, a = 255;
    bool operator==(const Rgba&) const = default;
};

// One widget state's colours.
struct WidgetColours {
    Rgba bg_fill, weak_bg_fill, bg_stroke, fg_stroke;
};

// The colour scheme of one theme, state by state, before it is mapped onto
// the toolkit's colour slots.
struct ThemeVisuals {
    bool dark = true;
    WidgetColours noninteractive, inactive, hovered, active, open;
    Rgba text, selection, link, faint_bg, extreme_bg, code_bg, warning, error{255, 0, 0, 255};
    Rgba window_fill, window_stroke, panel_fill, shadow, text_cursor;
    float widget_rounding = 0, window_rounding = 0, menu_rounding = 0;
    bool wide_spacing = true;  // window margin 14, item spacing 6 x 5, button padding 10 x 4
};

ThemeVisuals theme_visuals(config::UiTheme theme);

// Writes the theme's colours, rounding and spacing into `style`; values the
// theme does not set keep what `style` held.
void apply_theme_visuals(ImGuiStyle& style, config::UiTheme theme);

// Start-up text sizes of the interface, in points.
inline constexpr float kTextSmall = 10, kTextBody = 11, kTextButton = 11, kTextHeading = 13, kTextMonospace = 11;

}  // namespace vlm_desktop::app
