/*
 * Small Dear ImGui helpers for text, spacing, framed fields and buttons, coloured from the palette
 * of the current UI context. The styled helpers push font size, colours and style variables, draw
 * one item and pop the same number again, so the caller's own style is back when they return. The
 * button helpers all end in rgba_button, which takes plain colours; the others choose palette
 * entries and sizes for it. Text given to text_at and framed_value and the hint of framed_field
 * pass through shown here, while button labels and centred_text are drawn as given, so callers
 * convert those first.
 */
#include "desktop/src/app/windows/database_window_widgets.h"

#include <algorithm>

#include <imgui_stdlib.h>

#include "desktop/src/app/frame/desktop_app.h"
#include "desktop/src/texts/emoji.h"
#include "desktop/src/ui/widgets/push_buttons.h"
#include "desktop/src/ui/widgets/widgets.h"
#include "desktop/src/ui/widgets/text_field.h"

namespace vlm_desktop::app::window_widgets {

using ui::PaletteSlot;

std::string shown(std::string_view text) { return ui::with_emoji_stand_ins(text); }

const ui::ThemePalette& palette() { return ui::context_palette(); }

// The slot's own opacity is multiplied by alpha / 255: 255 keeps it as it is, 100 leaves about 39
// % of it.
ImU32 colour(PaletteSlot slot, std::uint8_t alpha) {
    ImVec4 c = ui::to_imgui_vec(palette()[slot]);
    c.w *= alpha / 255.0f;
    return ImGui::GetColorU32(c);
}

ImVec4 vec(PaletteSlot slot) { return ui::to_imgui_vec(palette()[slot]); }

void space(float height) { ImGui::Dummy(ImVec2(0, height)); }

void text_at(std::string_view text, float size, PaletteSlot slot) {
    ui::ScopedFontSize scoped(size);
    // The text goes through "%s", so a percent sign in a name is drawn and not read as a format.
    ImGui::TextColored(vec(slot), "%s", shown(text).c_str());
}

void centred_text(const std::string& text, ImVec4 c) {
    const float width = ImGui::CalcTextSize(text.c_str()).x;
    // Text wider than the region starts at the left edge instead of being pushed out of it: 120
    // wide in 200 moves by 40, 250 wide in 200 moves by 0.
    ImGui::SetCursorPosX(ImGui::GetCursorPosX() + std::max(0.0f, (ImGui::GetContentRegionAvail().x - width) / 2));
    ImGui::TextColored(c, "%s", text.c_str());
}

void warning_sign(float size, PaletteSlot slot) { text_at("\u26A0", size, slot); }

namespace {

// Holds the field style for one scope. The counts in the destructor must match the pushes in the
// constructor: four colours and three variables.
struct DatabaseWindowWidgetsFieldStyle {
    DatabaseWindowWidgetsFieldStyle(float size, PaletteSlot text) : font(size) {
        ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(6, 4));
        ImGui::PushStyleVar(ImGuiStyleVar_FrameRounding, 2);
        ImGui::PushStyleVar(ImGuiStyleVar_FrameBorderSize, 1);
        ImGui::PushStyleColor(ImGuiCol_FrameBg, vec(PaletteSlot::field_fill));
        ImGui::PushStyleColor(ImGuiCol_Border, vec(PaletteSlot::panel_border));
        ImGui::PushStyleColor(ImGuiCol_Text, vec(text));
        ImGui::PushStyleColor(ImGuiCol_TextDisabled, vec(PaletteSlot::dim_text));
    }
    ~DatabaseWindowWidgetsFieldStyle() {
        ImGui::PopStyleColor(4);
        ImGui::PopStyleVar(3);
    }
    ui::ScopedFontSize font;
};

}  // namespace

bool framed_field(const char* id, std::string_view hint, std::string& value, float width, float size) {
    DatabaseWindowWidgetsFieldStyle style(size, PaletteSlot::text);
    ImGui::SetNextItemWidth(width);
    return ui::text_field_with_hint(id, shown(hint).c_str(), &value, ImGuiInputTextFlags_EnterReturnsTrue);
}

void framed_value(const char* id, const std::string& value, float width, float size, PaletteSlot text) {
    DatabaseWindowWidgetsFieldStyle style(size, text);
    std::string copy = shown(value);  // edits are dropped; emoji drawn by their stand-ins
    ImGui::SetNextItemWidth(width);
    ImGui::InputText(id, &copy, ImGuiInputTextFlags_ReadOnly);
}

bool rgba_button(const std::string& label, float width, float height, float size, ui::Rgba fill, ui::Rgba border,
                 ui::Rgba text) {
    ui::ScopedFontSize scoped(size);
    ImGui::PushStyleVar(ImGuiStyleVar_FrameBorderSize, 1);
    ImGui::PushStyleVar(ImGuiStyleVar_FrameRounding, 2);
    ImGui::PushStyleColor(ImGuiCol_Button, ui::to_imgui_vec(fill));
    ImGui::PushStyleColor(ImGuiCol_ButtonHovered, ui::to_imgui_vec(ui::brighten(fill)));
    // The pressed colour is the resting fill, so the hover brightening goes away while the button
    // is held.
    ImGui::PushStyleColor(ImGuiCol_ButtonActive, ui::to_imgui_vec(fill));
    ImGui::PushStyleColor(ImGuiCol_Border, ui::to_imgui_vec(border));
    ImGui::PushStyleColor(ImGuiCol_Text, ui::to_imgui_vec(text));
    const bool clicked = ImGui::Button(label.c_str(), ImVec2(width, height));
    ImGui::PopStyleColor(5);
    ImGui::PopStyleVar(2);
    return clicked;
}

bool coloured_button(const std::string& label, float width, float height, float size, PaletteSlot fill,
                     PaletteSlot border, PaletteSlot text) {
    return rgba_button(label, width, height, size, palette()[fill], palette()[border], palette()[text]);
}

bool plain_button(const std::string& label, float width, float height) {
    return coloured_button(label, width, height, 11, PaletteSlot::button_fill, PaletteSlot::button_border,
                           PaletteSlot::text);
}

bool outline_button(const std::string& label, float width, PaletteSlot slot) {
    return rgba_button(label, width, 0, 12, ui::Rgba{0, 0, 0, 0}, palette()[slot], palette()[slot]);
}

bool enabled_button(const std::string& label, float width, float height, bool enabled) {
    // Never narrower than its text: the longer languages' labels are not cut.
    if (width > 0) {
        // Measured at the size it is drawn with, without the part after "##". With text 100 wide
        // and a padding of 4, a width of 90 grows to 100 + 8 + 8 = 116. A width of 0 is left for
        // ImGui to work out.
        ui::ScopedFontSize scoped(12);
        width = std::max(width, ImGui::CalcTextSize(label.c_str(), nullptr, true).x + ImGui::GetStyle().FramePadding.x * 2 + 8);
    }
    // Only the colours differ: a click on the disabled look is still returned, so callers test
    // their own condition as well.
    if (enabled)
        return coloured_button(label, width, height, 12, PaletteSlot::save_fill, PaletteSlot::save_border,
                               PaletteSlot::success_text);
    return coloured_button(label, width, height, 12, PaletteSlot::disabled_fill, PaletteSlot::disabled_border,
                           PaletteSlot::disabled_text);
}

bool enter_pressed(const DesktopApp& app) {
    // Keys supplied in frame_input take precedence over ImGui's own. The final false turns key
    // repeat off, so holding Enter counts once.
    if (app.frame_input) return app.frame_input->has_key_press("Enter");
    return ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Enter), false);
}

}  // namespace vlm_desktop::app::window_widgets
