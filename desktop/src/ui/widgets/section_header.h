#pragma once
// Headings of the settings pages in the style of the current theme, and
// the repeated-text check of the controls settings.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "desktop/src/ui/toolbar/theme_palette.h"

namespace vlm_desktop::ui {

enum class HeaderStyle : std::uint8_t {
    Rule,       // every theme but Dark: a strong label over a full-width rule
    AccentBar,  // Dark, or no theme stored: an accent bar, the text in upper case, a centre line
};
HeaderStyle section_header_style(std::optional<std::uint8_t> theme);

// The accent style's centre line: from left + 8 + text width + 8 to
// right - 4, none when that leaves nothing to draw.
std::optional<std::pair<float, float>> accent_header_line(float left, float right, float text_width);

// Paints a heading at the cursor and moves the layout past it. The theme
// is the one the main window stored for this frame.
void section_header(std::string_view text, const ThemePalette& palette);
// The same with the caption colour chosen by `emphasis` (Rule style), and
// no space after it in the accent style.
void section_header_alt(std::string_view text, const ThemePalette& palette, bool emphasis);

}  // namespace vlm_desktop::ui
