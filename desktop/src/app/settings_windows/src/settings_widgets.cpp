/*
 * Draws the small building blocks of the Preferences pages: captions, indented tick rows, clipped
 * labels, framed text fields and small buttons. Visible texts pass through one conversion on their
 * way to ImGui. No state is kept between calls: edits go into the caller's variable, the result
 * reports a change or click, and pushed styles are popped before returning. The calls need an open
 * ImGui window.
 */
#include "desktop/src/app/settings_windows/settings_widgets.h"

#include <imgui.h>
#include <imgui_stdlib.h>

#include "desktop/src/texts/emoji.h"
#include "desktop/src/ui/widgets/push_buttons.h"
#include "desktop/src/ui/widgets/section_header.h"
#include "desktop/src/ui/widgets/widgets.h"
#include "desktop/src/ui/widgets/text_field.h"

namespace vlm_desktop::ui {

using P = PaletteSlot;

// Returns a new string, so shown(x).c_str() is valid only within the same full expression.
std::string shown(std::string_view text) { return with_emoji_stand_ins(text); }

void section(std::string_view text, const ThemePalette& p, bool first) {
    if (!first) ImGui::Dummy(ImVec2(0, 8));
    section_header(shown(text), p);
    ImGui::Dummy(ImVec2(0, 3));
}

// The zero-height Dummy plus SameLine moves the next widget x pixels right without setting the
// line's height.
void row_indent(float x) {
    ImGui::Dummy(ImVec2(x, 0));
    ImGui::SameLine(0, 0);
}

bool check_row(std::string_view label, bool& value, const ThemePalette& p, float indent, bool enabled) {
    row_indent(indent);
    ScopedFontSize size(12);
    Rgba colour = p[P::text];
    // This alpha comes on top of the dimming that BeginDisabled applies.
    if (!enabled) colour.a = 80;
    ImGui::PushStyleColor(ImGuiCol_Text, to_imgui_vec(colour));
    ImGui::BeginDisabled(!enabled);
    const bool changed = ImGui::Checkbox(shown(label).c_str(), &value);
    ImGui::EndDisabled();
    ImGui::PopStyleColor();
    return changed && enabled;
}

// Reserves the cell with a Dummy and paints over it, so long text is cut at the cell's edge and
// never widens the row.
void label_cell(std::string_view text, float width, float height, Rgba colour) {
    const ImVec2 at = ImGui::GetCursorScreenPos();
    ImGui::Dummy(ImVec2(width, height));
    ScopedFontSize size(12);
    const std::string s = shown(text);
    // Centres by the font size just set: height 22 with font 12 starts 5 pixels down.
    const float y = at.y + (height - ImGui::GetFontSize()) / 2;
    ImGui::GetWindowDrawList()->PushClipRect(at, ImVec2(at.x + width, at.y + height), true);
    ImGui::GetWindowDrawList()->AddText(ImVec2(at.x, y), to_imgui(colour), s.c_str());
    ImGui::GetWindowDrawList()->PopClipRect();
}

bool framed_text_field(const char* id, std::string_view hint, std::string& value, float width, const ThemePalette& p,
                       bool enabled_look, float height) {
    // The padding makes the frame exactly as tall as height: for 22 and font 12 it is 5, and 12 +
    // 2 * 5 = 22.
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(4, (height - 4 - ImGui::GetFontSize()) / 2 + 2));
    ImGui::PushStyleVar(ImGuiStyleVar_FrameRounding, 2);
    ImGui::PushStyleVar(ImGuiStyleVar_FrameBorderSize, 1);
    ImGui::PushStyleColor(ImGuiCol_FrameBg, to_imgui_vec(enabled_look ? p[P::field_fill] : p[P::disabled_fill]));
    ImGui::PushStyleColor(ImGuiCol_Border, to_imgui_vec(enabled_look ? p[P::outline] : p[P::disabled_border]));
    ImGui::PushStyleColor(ImGuiCol_Text, to_imgui_vec(enabled_look ? p[P::text] : p[P::disabled_text]));
    ImGui::PushStyleColor(ImGuiCol_TextDisabled, to_imgui_vec(p[P::muted_text]));
    ImGui::SetNextItemWidth(width);
    const bool changed = ui::text_field_with_hint(id, shown(hint).c_str(), &value);
    ImGui::PopStyleColor(4);
    ImGui::PopStyleVar(3);
    return changed;
}

bool small_button(const char* label, float width, float height, const ThemePalette& p) {
    ScopedFontSize size(11);
    ImGui::PushStyleColor(ImGuiCol_Button, to_imgui_vec(p[P::button_fill]));
    ImGui::PushStyleColor(ImGuiCol_Border, to_imgui_vec(p[P::outline]));
    ImGui::PushStyleColor(ImGuiCol_Text, to_imgui_vec(p[P::text]));
    ImGui::PushStyleVar(ImGuiStyleVar_FrameBorderSize, 1);
    const bool clicked = ImGui::Button(shown(label).c_str(), ImVec2(width, height));
    ImGui::PopStyleVar();
    ImGui::PopStyleColor(3);
    return clicked;
}

}  // namespace vlm_desktop::ui
