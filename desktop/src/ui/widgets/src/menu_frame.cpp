#include "desktop/src/ui/widgets/menu_frame.h"

#include "desktop/src/ui/widgets/widgets.h"

namespace vlm_desktop::ui {

void popup_menu_frame(const char* id, ImVec2 pos, float width, float padding, float rounding,
                      const std::function<void()>& body) {
    const ThemePalette& p = context_palette();
    ImGui::SetNextWindowPos(pos);
    ImGui::SetNextWindowSize(ImVec2(width, 0));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(padding, padding));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, rounding);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 1);
    ImGui::PushStyleColor(ImGuiCol_WindowBg, to_imgui_vec(p[PaletteSlot::popup_fill]));
    ImGui::PushStyleColor(ImGuiCol_Border, to_imgui_vec(p[PaletteSlot::popup_border]));
    ImGui::Begin(id, nullptr,
                 ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_AlwaysAutoResize |
                     ImGuiWindowFlags_NoFocusOnAppearing);
    const ImVec2 wp = ImGui::GetWindowPos(), ws = ImGui::GetWindowSize();
    draw_shadow(ImGui::GetWindowDrawList(), wp, ImVec2(wp.x + ws.x, wp.y + ws.y), 10, 0x46);
    if (body) body();
    ImGui::End();
    ImGui::PopStyleColor(2);
    ImGui::PopStyleVar(3);
}

}  // namespace vlm_desktop::ui
