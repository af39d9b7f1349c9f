#pragma once
// The desktop's own rows: a drop-down menu entry, a selectable list row,
// a popup list row, a thin separator, and the two rows of a two-column
// grid (label and value; caption and text field).
#include <string>

#include <imgui.h>

#include "desktop/src/ui/toolbar/theme_palette.h"
#include "desktop/src/ui/widgets/push_buttons.h"

namespace vlm_desktop::ui {

// One entry of a drop-down menu: max(available width, 185) x 28, sensing
// clicks only when enabled; icon, label and shortcut text.
inline constexpr float kMenuEntryMinWidth = 185;
inline constexpr float kMenuEntryHeight = 28;
WidgetResponse wide_menu_button(const char* icon, const char* label, const char* shortcut, bool enabled,
                                const ThemePalette& palette);

// One selectable entry of a list, 24 high, its width following the text.
// A focused row takes the keyboard focus as the focus ring reaches it and
// shows a 2-point focus outline while it has it.
struct ListRowLook {
    Rgba fill, outline, text;
    float outline_width = 1;
};
ListRowLook list_row_look(const ThemePalette& palette, bool selected, bool focused, bool hovered);
WidgetResponse list_row_button(const char* text, bool selected, bool focused, const ThemePalette& palette);

// One row of a popup list, `width` x 20, colours chosen by the caller.
struct ToolbarButtonColours {
    Rgba normal_fill, hover_fill, current_fill, normal_text, hover_text;
};
struct ToolbarButtonFlags {
    bool keyboard_highlight = false;   // the list's keyboard highlight is on this row
    bool is_current = false;           // the row shows the current value
    bool keyboard_active = false;      // the list is in keyboard mode
    bool scroll_to_highlight = false;  // bring the highlighted row into view
};
struct RowColours {
    Rgba fill, text;
};
RowColours toolbar_button_colours(const ToolbarButtonColours& colours, const ToolbarButtonFlags& flags, bool hovered);
WidgetResponse toolbar_button(const char* text, float width, float font_size, const ToolbarButtonFlags& flags,
                              const ToolbarButtonColours& colours);

// 3 points of space, a 1-point rule across the available width, 3 points.
void thin_separator(const ThemePalette& palette);

// Inside a two-column table: the label, then the value (an em dash when
// empty; underlined in the link colour when `is_link`). True when a link
// value was clicked.
bool label_value_row(const char* label, const std::string& value, bool is_link);
// Inside a two-column table: the caption, then a single-line field editing
// `text` in place.
void caption_value_row(const char* caption, std::string& text);

}  // namespace vlm_desktop::ui
