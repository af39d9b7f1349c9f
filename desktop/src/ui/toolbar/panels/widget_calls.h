#pragma once
// The desktop's custom widgets as the panels call them. Until the widget
// set joins (desktop/src/ui/widgets), these stand-ins draw plain toolkit
// buttons in the same colours; `wgt` is the one alias to switch.
#include <cstddef>
#include <optional>

#include <imgui.h>

#include "desktop/src/ui/toolbar/theme_palette.h"

namespace vlm_desktop::ui {

namespace widget_standin {

bool primary_button(const char* text, float width, bool enabled);
bool danger_button(const char* text, float width);
bool success_button(const char* text, float width);
bool step_button(const char* text, bool disabled, const ThemePalette& palette);
bool toolbar_button(const char* text, float width, float font_size, bool highlighted, bool chosen, bool nav_active,
                    bool scroll_to, Rgba fill, Rgba hover_fill, Rgba chosen_fill, Rgba text_colour,
                    Rgba hover_text);
struct ListNavigation {
    std::optional<std::size_t> highlight;
    bool moved = false;
    bool enter = false;
};
ListNavigation list_key_navigation(ImGuiID shown_key, ImGuiID state_key, std::size_t rows, std::size_t current);
bool wide_menu_button(const char* icon, const char* label, const char* shortcut, bool enabled,
                      const ThemePalette& palette);
void thin_separator(const ThemePalette& palette);
bool list_row_button(const char* text, bool selected, bool focused, const ThemePalette& palette);

}  // namespace widget_standin

namespace wgt = widget_standin;

}  // namespace vlm_desktop::ui
