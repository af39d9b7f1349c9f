#pragma once
// Small drawing helpers the database and import windows share: texts at a
// size in a palette colour, framed one-line fields, plain and coloured
// buttons, the warning sign and the frame's Enter.
#include <string>
#include <string_view>

#include <imgui.h>

#include "desktop/src/ui/toolbar/theme_palette.h"

namespace vlm_desktop::app {

struct DesktopApp;

namespace window_widgets {

std::string shown(std::string_view text);
const ui::ThemePalette& palette();
ImU32 colour(ui::PaletteSlot slot, std::uint8_t alpha = 255);
ImVec4 vec(ui::PaletteSlot slot);
void space(float height);
// A line of text at `size` points in a palette colour.
void text_at(std::string_view text, float size, ui::PaletteSlot slot);
void centred_text(const std::string& text, ImVec4 colour);
void warning_sign(float size, ui::PaletteSlot slot);

// A frame in the field colours around a one-line field at `size` points;
// true when Enter ended the editing.
bool framed_field(const char* id, std::string_view hint, std::string& value, float width, float size);
// A read-only framed field.
void framed_value(const char* id, const std::string& value, float width, float size, ui::PaletteSlot text);

// A button in the given colours (1-point border); width or height 0: the
// label's size.
bool rgba_button(const std::string& label, float width, float height, float size, ui::Rgba fill, ui::Rgba border,
                 ui::Rgba text);
bool coloured_button(const std::string& label, float width, float height, float size, ui::PaletteSlot fill,
                     ui::PaletteSlot border, ui::PaletteSlot text);
// The plain button: text, button fill and border slots, 11 points.
bool plain_button(const std::string& label, float width, float height);
// Text and border in `slot`, no fill, 12 points.
bool outline_button(const std::string& label, float width, ui::PaletteSlot slot);
// The green button of a possible action, dim while it is not possible
// (it still answers clicks: the caller tests `enabled`); at least as wide
// as its text.
bool enabled_button(const std::string& label, float width, float height, bool enabled);

// An Enter press arrived in this frame.
bool enter_pressed(const DesktopApp& app);

}  // namespace window_widgets
}  // namespace vlm_desktop::app
