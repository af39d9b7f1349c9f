/*
 * Draws the panels' buttons, menu rows and separators with plain ImGui calls. The simple buttons
 * push their colours, submit a toolkit button and pop the colours again. The toolbar and menu rows
 * instead submit an invisible button for the input and paint over its area themselves, so they
 * note the cursor position before the button moves it. No state is kept here between frames: each
 * call answers for the current frame only.
 */
#include "desktop/src/ui/toolbar/panels/widget_calls.h"

#include <algorithm>

#include <imgui_internal.h>

#include "desktop/src/ui/widgets/widgets.h"

namespace vlm_desktop::ui::widget_standin {

namespace {

// Shared body of the three fixed-colour buttons. Only the normal fill and the text are overridden,
// so the hovered and pressed fills are those of the current style.
WidgetResponse coloured_button(const char* text, float width, Rgba fill, Rgba text_colour, bool enabled) {
    ImGui::PushStyleColor(ImGuiCol_Button, to_imgui_vec(fill));
    ImGui::PushStyleColor(ImGuiCol_Text, to_imgui_vec(text_colour));
    ImGui::BeginDisabled(!enabled);
    const bool clicked = ImGui::Button(text, ImVec2(width, 24));
    ImGui::EndDisabled();
    ImGui::PopStyleColor(2);
    // The hover query refers to the last item, still the button here. ImGui answers false for a
    // disabled item, so a disabled button reports neither hover nor click.
    return {ImGui::IsItemHovered(), clicked && enabled};
}

}  // namespace

WidgetResponse primary_button(const char* text, float width, bool enabled) {
    return coloured_button(text, width, {18, 70, 145, 255}, {255, 255, 255, 255}, enabled);
}
WidgetResponse danger_button(const char* text, float width) {
    return coloured_button(text, width, {175, 38, 28, 255}, {255, 255, 255, 255}, true);
}
WidgetResponse success_button(const char* text, float width) {
    return coloured_button(text, width, {22, 88, 45, 255}, {200, 255, 200, 255}, true);
}
// A fixed 22 by 24 button; `disabled` picks both palette slots and also blocks the input.
bool step_button(const char* text, bool disabled, const ThemePalette& p) {
    ImGui::PushStyleColor(ImGuiCol_Button, to_imgui_vec(p[disabled ? PaletteSlot::disabled_fill : PaletteSlot::compact_fill]));
    ImGui::PushStyleColor(ImGuiCol_Text, to_imgui_vec(p[disabled ? PaletteSlot::disabled_text : PaletteSlot::compact_text]));
    ImGui::BeginDisabled(disabled);
    const bool clicked = ImGui::Button(text, ImVec2(22, 24));
    ImGui::EndDisabled();
    ImGui::PopStyleColor(2);
    return clicked && !disabled;
}
// The unnamed parameter is the font size, which is ignored: the text is drawn in the current font.
// `text` is the ImGui id as well, so it must be unique within its id scope.
WidgetResponse toolbar_button(const char* text, float width, float, const ToolbarButtonFlags& flags,
                              const ToolbarButtonColours& c) {
    const ImVec2 pos = ImGui::GetCursorScreenPos();
    const bool clicked = ImGui::InvisibleButton(text, ImVec2(width, 20));
    const bool hovered = ImGui::IsItemHovered();
    const bool hot = hovered || flags.keyboard_highlight;
    // Hover or keyboard highlight wins over the rest. The current item shows its own fill only
    // while the keyboard is not active; with it active and the highlight elsewhere, the current
    // item gets the normal fill.
    const Rgba bg = hot ? c.hover_fill : (flags.is_current && !flags.keyboard_active ? c.current_fill : c.normal_fill);
    ImDrawList* list = ImGui::GetWindowDrawList();
    list->AddRectFilled(pos, ImVec2(pos.x + width, pos.y + 20), to_imgui(bg));
    const float h = ImGui::GetTextLineHeight();
    // Centres the line in the height of 20: a line height of 13 gives an offset of 3.5. The text
    // ends at any "##", so "Open##2" shows "Open" while the whole string remains the id.
    list->AddText(ImVec2(pos.x + 4, pos.y + (20 - h) * 0.5f), to_imgui(hot ? c.hover_text : c.normal_text), text,
                  ImGui::FindRenderedTextEnd(text));
    // `hovered` means the mouse alone; a keyboard highlight is not reported.
    return {hovered, clicked};
}
// Handles no keys: the input is left untouched and the answer is no highlight, no move and no
// enter.
ListNavigation list_key_navigation(FrameInput&, unsigned, unsigned, unsigned, unsigned) { return {}; }
WidgetResponse wide_menu_button(const char* icon, const char* label, const char* shortcut, bool enabled,
                      const ThemePalette& p) {
    const ImVec2 pos = ImGui::GetCursorScreenPos();
    // Fills the available width but never less than 185, which leaves room for label and shortcut
    // in a narrow menu.
    const float width = std::max(ImGui::GetContentRegionAvail().x, 185.0f);
    // Each row's button is called "##row"; the label on the id stack tells them apart.
    ImGui::PushID(label);
    ImGui::BeginDisabled(!enabled);
    const bool clicked = ImGui::InvisibleButton("##row", ImVec2(width, 28));
    // An active item stays hot while the mouse button is held, even if the pointer leaves the row.
    // This value is also returned as `hovered`.
    const bool hot = enabled && (ImGui::IsItemHovered() || ImGui::IsItemActive());
    ImGui::EndDisabled();
    ImGui::PopID();
    ImDrawList* list = ImGui::GetWindowDrawList();
    if (hot)
        list->AddRectFilled(ImVec2(pos.x + 2, pos.y + 1), ImVec2(pos.x + width - 2, pos.y + 27),
                            to_imgui(p[PaletteSlot::menu_hover_fill]), 3);
    const float y = pos.y + (28 - ImGui::GetTextLineHeight()) * 0.5f;
    const Rgba off = p[PaletteSlot::disabled_text];
    list->AddText(ImVec2(pos.x + 10, y), to_imgui(enabled ? p[PaletteSlot::menu_icon] : off), icon);
    list->AddText(ImVec2(pos.x + 30, y), to_imgui(enabled ? p[PaletteSlot::menu_text] : off), label);
    // Aligns the shortcut to the right with a margin of 8: in a row 200 wide, a shortcut 40 wide
    // starts at 152.
    const float sw = ImGui::CalcTextSize(shortcut).x;
    list->AddText(ImVec2(pos.x + width - 8 - sw, y), to_imgui(p[PaletteSlot::muted_text]), shortcut);
    return {hot, clicked && enabled};
}
// Gaps of 3 around a line. The line itself takes no layout space, so the Dummy of height 1 after
// it moves the cursor on.
void thin_separator(const ThemePalette& p) {
    ImGui::Dummy(ImVec2(0, 3));
    const ImVec2 pos = ImGui::GetCursorScreenPos();
    const float w = ImGui::GetContentRegionAvail().x;
    ImGui::GetWindowDrawList()->AddLine(pos, ImVec2(pos.x + w, pos.y), to_imgui(p[PaletteSlot::menu_separator]));
    ImGui::Dummy(ImVec2(w, 1));
    ImGui::Dummy(ImVec2(0, 3));
}
WidgetResponse list_row_button(const char* text, bool selected, bool focused, const ThemePalette& p) {
    ImGui::PushStyleColor(ImGuiCol_Button, to_imgui_vec(p[selected ? PaletteSlot::active_fill : PaletteSlot::header_fill]));
    ImGui::PushStyleColor(ImGuiCol_Text, to_imgui_vec(p[PaletteSlot::compact_text]));
    // A width of 0 lets ImGui size the button to its text.
    const bool clicked = ImGui::Button(text, ImVec2(0, 24));
    ImGui::PopStyleColor(2);
    if (focused) {
        // Drawn after the button so that the outline lies on top. It uses the last item's
        // rectangle, so no other item may be submitted in between.
        ImGui::GetWindowDrawList()->AddRect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax(),
                                            to_imgui(p[PaletteSlot::progress_fill]), 3, 0, 2);
    }
    return {ImGui::IsItemHovered(), clicked};
}

}  // namespace vlm_desktop::ui::widget_standin
