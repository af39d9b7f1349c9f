#pragma once
// The small drawing pieces the settings windows share, and the pages
// drawn in files of their own.
#include <string>
#include <string_view>

#include "desktop/src/ui/toolbar/theme_palette.h"
#include "desktop/src/ui/windows/display_pages.h"
#include "desktop/src/app/settings_windows/settings_windows.h"

namespace vlm_desktop::app {
struct DesktopApp;
}

namespace vlm_desktop::ui {

struct UiTexts;

std::string shown(std::string_view text);
// A heading: 8 points before it unless it is the first, 3 after.
void section(std::string_view text, const ThemePalette& p, bool first = false);
// Moves the cursor `x` points right on a fresh row.
void row_indent(float x);
// A check box at 12 points in the label colour; faded and inert while not
// enabled. True when the user changed it.
bool check_row(std::string_view label, bool& value, const ThemePalette& p, float indent, bool enabled = true);
// A text in a cell of its own size.
void label_cell(std::string_view text, float width, float height, Rgba colour);
// A one-line field inside a frame of the page's field colours (or the
// disabled ones). True when edited.
bool framed_text_field(const char* id, std::string_view hint, std::string& value, float width, const ThemePalette& p,
                       bool enabled_look, float height = 22);
// The page's small "…" / folder button.
bool small_button(const char* label, float width, float height, const ThemePalette& p);

// The Desktop or Cabinet page: displays, exit and scripts.
void display_page(app::DesktopApp& app, const UiTexts& t, const ThemePalette& p, DisplayPage page, float inner_width,
                  const SettingsEnv& env);

// The per-system configuration window's content.
void system_config_body(app::DesktopApp& app, const UiTexts& t, bool& open, const SettingsEnv& env);

}  // namespace vlm_desktop::ui
