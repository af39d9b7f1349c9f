#pragma once
// Drawing helpers the dialog bodies share: labels at a point size, blank
// space, the warning row and the right-aligned danger/Cancel row.
#include <algorithm>
#include <cfloat>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <imgui.h>

#include "desktop/src/app/frame/desktop_app.h"
#include "desktop/src/texts/emoji.h"
#include "desktop/src/app/panels/main_window_dialogs.h"
#include "desktop/src/ui/toolbar/theme_palette.h"
#include "desktop/src/ui/widgets/push_buttons.h"
#include "desktop/src/ui/widgets/widgets.h"

namespace vlm_desktop::ui {

inline std::string shown(std::string_view text) { return with_emoji_stand_ins(text); }

inline const ThemePalette& palette(const app::DesktopApp& app) {
    return theme_palette(static_cast<std::uint8_t>(app.config.theme));
}

inline void space(float h) { ImGui::Dummy(ImVec2(0, h)); }

inline float text_width(std::string_view text, float size) {
    const std::string s = shown(text);
    return ImGui::GetFont()->CalcTextSizeA(size, FLT_MAX, 0, s.c_str()).x;
}

// A text at `size` points as one item; wrapped at `wrap` when given.
inline void label(std::string_view text, float size, Rgba colour, float wrap = 0) {
    const std::string s = shown(text);
    ImFont* font = ImGui::GetFont();
    const ImVec2 at = ImGui::GetCursorScreenPos();
    const ImVec2 extent = font->CalcTextSizeA(size, FLT_MAX, wrap, s.c_str());
    ImGui::GetWindowDrawList()->AddText(font, size, at, to_imgui(colour), s.c_str(), nullptr, wrap);
    ImGui::Dummy(ImVec2(std::max(extent.x, 1.0f), extent.y));
}

inline void centred_label(std::string_view text, float size, Rgba colour) {
    const float w = text_width(text, size);
    ImGui::SetCursorPosX(std::max(ImGui::GetCursorPosX(),
                                  ImGui::GetCursorPosX() + (ImGui::GetContentRegionAvail().x - w) / 2));
    label(text, size, colour);
}

// The warning sign and sentence in the palette's warning colour.
inline void warning_row(std::string_view sentence, const ThemePalette& p) {
    label(shown("\u26A0"), 13, p[PaletteSlot::warning_text]);
    ImGui::SameLine(0, 4);
    label(sentence, 11.5f, p[PaletteSlot::warning_text], ImGui::GetContentRegionAvail().x);
}

// Separator, then a right-aligned row: the red button left of a blue
// Cancel. Answers (red clicked, Cancel clicked).
inline std::pair<bool, bool> button_row_right(std::string_view danger, float danger_width, std::string_view cancel,
                                              float cancel_width) {
    space(14);
    ImGui::Separator();
    space(6);
    const float right = ImGui::GetWindowContentRegionMax().x;
    ImGui::SetCursorPosX(std::max(ImGui::GetCursorPosX(), right - cancel_width - 6 - danger_width));
    const bool red = danger_button(shown(danger).c_str(), danger_width).clicked;
    ImGui::SameLine(0, 6);
    const bool blue = primary_button(shown(cancel).c_str(), cancel_width).clicked;
    space(4);
    return {red, blue};
}

// The scraper settings and scrape windows' bodies.
std::vector<std::pair<std::string_view, app::WindowBody>> scraper_window_bodies(DialogEnv& env);

}  // namespace vlm_desktop::ui
