#pragma once
// The frame of a context menu drawn over everything: a borderless window
// of the palette's pop-up colours with a soft shadow, its width fixed and
// its height following its entries.
#include <functional>
#include <string_view>

#include <imgui.h>

namespace vlm_desktop::ui {

void popup_menu_frame(const char* id, ImVec2 pos, float width, float padding, float rounding,
                      const std::function<void()>& body);

// One row of a context menu: an icon and a label on a `width` x 28 row,
// highlighted under the pointer; the danger form always has its red fill.
// True when chosen (never while disabled).
struct MenuRowStyle {
    bool danger = false;
    bool enabled = true;
    bool hand_cursor = true;
};
bool context_menu_row(const char* id, std::string_view icon, std::string_view label, float width,
                      const MenuRowStyle& style);
// 2 points of space, a 1-point line in the menu separator colour, 2 points.
void context_menu_separator(float width);

}  // namespace vlm_desktop::ui
