#pragma once
// The desktop's custom widgets as the panels call them. Until the widget
// set joins (desktop/src/ui/widgets), these stand-ins with its interface
// draw plain toolkit buttons; `wgt` is the one alias to switch.
#include <optional>

#include <imgui.h>

#include "desktop/src/ui/toolbar/theme_palette.h"
#include "desktop/src/ui/windows/frame_input.h"

namespace vlm_desktop::ui {

namespace widget_standin {

struct WidgetResponse {
    bool hovered = false, clicked = false;
};
WidgetResponse primary_button(const char* text, float width, bool enabled = true);
WidgetResponse danger_button(const char* text, float width);
WidgetResponse success_button(const char* text, float width);
bool step_button(const char* text, bool disabled, const ThemePalette& palette);
struct ToolbarButtonColours {
    Rgba normal_fill, hover_fill, current_fill, normal_text, hover_text;
};
struct ToolbarButtonFlags {
    bool keyboard_highlight = false, is_current = false, keyboard_active = false, scroll_to_highlight = false;
};
WidgetResponse toolbar_button(const char* text, float width, float font_size, const ToolbarButtonFlags& flags,
                              const ToolbarButtonColours& colours);
struct ListNavigation {
    std::optional<unsigned> highlight;
    bool moved = false;
    bool enter = false;
};
ListNavigation list_key_navigation(FrameInput& input, unsigned shown_key, unsigned state_key, unsigned count,
                                   unsigned current);
WidgetResponse wide_menu_button(const char* icon, const char* label, const char* shortcut, bool enabled,
                                const ThemePalette& palette);
void thin_separator(const ThemePalette& palette);
WidgetResponse list_row_button(const char* text, bool selected, bool focused, const ThemePalette& palette);

}  // namespace widget_standin

namespace wgt = widget_standin;

}  // namespace vlm_desktop::ui
