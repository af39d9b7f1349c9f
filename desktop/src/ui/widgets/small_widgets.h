#pragma once
// Small pieces the desktop's windows share: a selectable chip, a bullet
// row, the entries of a drop-down whose first choice is empty, and the
// moment a field should take the keyboard focus.
#include <span>
#include <string>
#include <string_view>

#include "desktop/src/ui/toolbar/theme_palette.h"

namespace vlm_desktop::ui {

struct ChipColours {
    Rgba text, text_selected;
    Rgba fill, border;  // not selected
    Rgba selected;      // fill and border when selected
    bool disabled = false;
};

// A button at 11 points with a 1-point border and corners of 4, at least
// 22 points high.
// True when clicked this frame; a disabled chip is drawn but never clicked.
bool chip_button(const ChipColours& colours, std::string_view text, bool selected);

// "•" at 11 points in the bullet colour, then the text at 11.5 points.
void bullet_row(Rgba bullet, Rgba text_colour, std::string_view text);

// True on the first frame `wanted` holds after a frame it did not (kept
// under `id` in the current window). A field given the keyboard focus on
// that frame only, not on every frame it should have it, leaves the next
// click to the button or drop-down it lands on.
bool focus_wanted_anew(const char* id, bool wanted);

}  // namespace vlm_desktop::ui
