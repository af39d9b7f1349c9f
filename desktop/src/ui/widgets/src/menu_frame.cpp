/*
 * Draws a context menu in Dear ImGui's immediate mode: a framed window is opened, the caller's
 * callback fills it with rows and separators, and it is closed again in the same call. Rows and
 * separators place themselves at the layout cursor of the current window, so they belong inside
 * that callback. Colours are read from the context palette on each call, and a choice is reported
 * only through a row's return value.
 */
#include "desktop/src/ui/widgets/menu_frame.h"

#include <imgui_internal.h>

#include "desktop/src/texts/emoji.h"
#include "desktop/src/ui/widgets/push_buttons.h"
#include "desktop/src/ui/widgets/widgets.h"

namespace vlm_desktop::ui {

void popup_menu_frame(const char* id, ImVec2 pos, float width, float padding, float rounding,
                      const std::function<void()>& body) {
    const ThemePalette& p = context_palette();
    ImGui::SetNextWindowPos(pos);
    // A height of 0 leaves that axis to auto-resize, while the positive width stays fixed.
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
    // Drawn before the body so that the entries land on top of the shadow.
    draw_shadow(ImGui::GetWindowDrawList(), wp, ImVec2(wp.x + ws.x, wp.y + ws.y), 10, 0x46);
    if (body) body();
    ImGui::End();
    // The counts must match the two colours and three style variables pushed above, or the style
    // leaks into later windows.
    ImGui::PopStyleColor(2);
    ImGui::PopStyleVar(3);
}

using S = PaletteSlot;

bool context_menu_row(const char* id, std::string_view icon, std::string_view label, float width,
                      const MenuRowStyle& style) {
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    const ImVec2 min = ImGui::GetCursorScreenPos();
    const ImRect row(min, ImVec2(min.x + width, min.y + 28));
    // Space is reserved before the clipping test, so a clipped row still counts towards the menu's
    // height.
    ImGui::ItemSize(row.GetSize());
    const ImGuiID item = window->GetID(id);
    if (!ImGui::ItemAdd(row, item)) return false;
    bool hovered = false, held = false, chosen = false;
    // A disabled row skips this call, so `hovered` stays false and it gets neither highlight nor
    // hand cursor.
    if (style.enabled) chosen = ImGui::ButtonBehavior(row, item, &hovered, &held);

    const ThemePalette& p = context_palette();
    ImDrawList* list = window->DrawList;
    // The highlight is inset: a 200-wide row gets a 196 x 26 box, though the full 200 x 28 takes
    // clicks.
    const ImVec2 a(row.Min.x + 2, row.Min.y + 1), b(row.Max.x - 2, row.Max.y - 1);
    Rgba icon_colour = p[S::menu_icon], text_colour = p[S::menu_text];
    if (style.danger) {
        list->AddRectFilled(a, b, to_imgui(p[S::menu_danger_fill]), 3);
        if (hovered) list->AddRect(a, b, to_imgui(p[S::menu_danger_stroke]), 3, 0, 1);
        icon_colour = text_colour = hovered ? p[S::menu_danger_text_hover] : p[S::menu_danger_text];
    } else if (hovered) {
        list->AddRectFilled(a, b, to_imgui(p[S::menu_hover_fill]), 3);
        list->AddRect(a, b, to_imgui(p[S::menu_hover_stroke]), 3, 0, 1);
    }
    if (!style.enabled) {
        icon_colour = translucent(icon_colour, 80);
        text_colour = translucent(text_colour, 80);
    }
    if (hovered && style.hand_cursor) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    const float cy = (row.Min.y + row.Max.y) / 2;
    paint_text(list, ImVec2(row.Min.x + 10, cy), TextAnchor::left, 13, with_emoji_stand_ins(icon).c_str(), icon_colour);
    paint_text(list, ImVec2(row.Min.x + 30, cy), TextAnchor::left, 12.5f, with_emoji_stand_ins(label).c_str(),
               text_colour);
    return chosen;
}

void context_menu_separator(float width) {
    ImGui::Dummy(ImVec2(width, 2));
    const ImVec2 at = ImGui::GetCursorScreenPos();
    // Painting doesn't move the cursor; the 1-point dummy below reserves the line's height.
    ImGui::GetWindowDrawList()->AddRectFilled(at, ImVec2(at.x + width, at.y + 1),
                                              to_imgui(context_palette()[S::menu_separator]));
    ImGui::Dummy(ImVec2(width, 1));
    ImGui::Dummy(ImVec2(width, 2));
}

}  // namespace vlm_desktop::ui
