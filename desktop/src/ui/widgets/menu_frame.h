#pragma once
// The frame of a context menu drawn over everything: a borderless window
// of the palette's pop-up colours with a soft shadow, its width fixed and
// its height following its entries.
#include <functional>

#include <imgui.h>

namespace vlm_desktop::ui {

void popup_menu_frame(const char* id, ImVec2 pos, float width, float padding, float rounding,
                      const std::function<void()>& body);

}  // namespace vlm_desktop::ui
