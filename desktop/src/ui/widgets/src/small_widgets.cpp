/*
 * Provides a chip-shaped button, a bullet line and a check for the moment a focus request begins.
 * The first two set their own font size and restore it on return; the last keeps one flag per id
 * in the window's storage.
 */
#include "desktop/src/ui/widgets/small_widgets.h"

#include <imgui.h>

#include "desktop/src/ui/widgets/push_buttons.h"
#include "desktop/src/ui/widgets/widgets.h"

namespace vlm_desktop::ui {

bool chip_button(const ChipColours& colours, std::string_view text, bool selected) {
    ScopedFontSize size(11);
    const Rgba fill = selected ? colours.selected : colours.fill;
    const Rgba border = selected ? colours.selected : colours.border;
    ImGui::PushStyleColor(ImGuiCol_Button, to_imgui_vec(fill));
    ImGui::PushStyleColor(ImGuiCol_ButtonHovered, to_imgui_vec(fill));
    ImGui::PushStyleColor(ImGuiCol_ButtonActive, to_imgui_vec(fill));
    ImGui::PushStyleColor(ImGuiCol_Border, to_imgui_vec(border));
    ImGui::PushStyleColor(ImGuiCol_Text, to_imgui_vec(selected ? colours.text_selected : colours.text));
    ImGui::PushStyleVar(ImGuiStyleVar_FrameBorderSize, 1);
    ImGui::PushStyleVar(ImGuiStyleVar_FrameRounding, 4);
    const std::string label(text);
    // The frame height follows the 11-point font set above, so the floor of 22 keeps chips from
    // getting too flat.
    const float height = std::max(22.0f, ImGui::GetFrameHeight());
    ImGui::BeginDisabled(colours.disabled);
    const bool clicked = ImGui::Button(label.c_str(), ImVec2(0, height));
    ImGui::EndDisabled();
    ImGui::PopStyleVar(2);
    ImGui::PopStyleColor(5);
    return clicked && !colours.disabled;
}

void bullet_row(Rgba bullet, Rgba text_colour, std::string_view text) {
    {
        // This scope closes before the text is drawn, so the 11.5 points below are set from the
        // original scale.
        ScopedFontSize size(11);
        ImGui::TextColored(to_imgui_vec(bullet), "\u2022");
    }
    ImGui::SameLine();
    ScopedFontSize size(11.5f);
    const std::string s(text);
    ImGui::TextColored(to_imgui_vec(text_colour), "%s", s.c_str());
}

// Returns true only in the frame `wanted` turns on: false, true, true, false, true gives false,
// true, false, false, true. It must also be called while `wanted` is false, or the flag stays set
// and the next request goes unnoticed.
bool focus_wanted_anew(const char* id, bool wanted) {
    bool* before = ImGui::GetStateStorage()->GetBoolRef(ImGui::GetID(id), false);
    const bool anew = wanted && !*before;
    *before = wanted;
    return anew;
}

}  // namespace vlm_desktop::ui
