/*
 * Lays out and paints menu entries, list rows, toolbar rows, a separator line and two-column table
 * rows. Menu entries, toolbar rows and the separator reserve their rectangle with allocate_item
 * and paint it themselves, while list_row_button lets the toolkit's button handle input and then
 * paints over it. The two table rows start a row of their own, so the caller must already have
 * begun a table with at least two columns. They read the context palette; the other widgets are
 * handed their colours.
 */
#include "desktop/src/ui/widgets/rows.h"

#include <algorithm>

#include <imgui_internal.h>
#include <imgui_stdlib.h>

#include "desktop/src/ui/widgets/small_widgets.h"
#include "desktop/src/ui/widgets/text_field.h"
#include "desktop/src/ui/widgets/widgets.h"

namespace vlm_desktop::ui {

namespace {

using S = PaletteSlot;

// All four channels must be zero. wide_menu_button treats such a `menu_hover_fill` as a palette
// without a hover highlight.
bool is_zero(Rgba c) { return c.r == 0 && c.g == 0 && c.b == 0 && c.a == 0; }

ImVec2 centre(const WidgetResponse& r) { return ImVec2((r.min.x + r.max.x) / 2, (r.min.y + r.max.y) / 2); }

// A text cell at 11.5 points; `wrap` wraps at the cell's edge.
void cell_text(const char* text, Rgba colour, bool wrap) {
    ScopedFontSize font(11.5f);
    ImGui::PushStyleColor(ImGuiCol_Text, to_imgui(colour));
    // Either branch prints the text literally: the wrapped one goes through "%s", so a percent
    // sign in the text is not read as a format.
    if (wrap)
        ImGui::TextWrapped("%s", text);
    else
        ImGui::TextUnformatted(text);
    ImGui::PopStyleColor();
}

}  // namespace

WidgetResponse wide_menu_button(const char* icon, const char* label, const char* shortcut, bool enabled,
                                const ThemePalette& palette) {
    const float width = std::max(ImGui::GetContentRegionAvail().x, kMenuEntryMinWidth);
    // The id is made from icon and label together, so entries with equal labels but different
    // icons stay distinct. It is popped before the early return, which keeps the id stack
    // balanced.
    ImGui::PushID(icon);
    bool visible = false;
    WidgetResponse r = allocate_item(label, ImVec2(width, kMenuEntryHeight), enabled, visible);
    ImGui::PopID();
    if (!visible) return r;
    ImDrawList* list = ImGui::GetWindowDrawList();
    if (enabled && (r.hovered || r.pressed) && !is_zero(palette[S::menu_hover_fill])) {
        // The highlight is inset by 2 points at the sides and 1 above and below, so the highlights
        // of adjacent entries do not touch.
        const ImVec2 a(r.min.x + 2, r.min.y + 1), b(r.max.x - 2, r.max.y - 1);
        list->AddRectFilled(a, b, to_imgui(palette[S::menu_hover_fill]), 3);
        list->AddRect(a, b, to_imgui(palette[S::menu_hover_stroke]), 3, 0, 1);
    }
    const float y = (r.min.y + r.max.y) / 2;
    paint_text(list, ImVec2(r.min.x + 10, y), TextAnchor::left, 13, icon,
               enabled ? palette[S::menu_icon] : palette[S::disabled_text]);
    paint_text(list, ImVec2(r.min.x + 30, y), TextAnchor::left, 12.5f, label,
               enabled ? palette[S::menu_text] : palette[S::disabled_text]);
    paint_text(list, ImVec2(r.max.x - 8, y), TextAnchor::right, 10.5f, shortcut, palette[S::muted_text]);
    return r;
}

// Selection beats hover for the fill. Focus changes only the outline, which it takes over whatever
// the other flags say; without focus the outline keeps the default width of ListRowLook.
ListRowLook list_row_look(const ThemePalette& palette, bool selected, bool focused, bool hovered) {
    ListRowLook look;
    look.fill = selected  ? palette[S::active_fill]
                : hovered ? palette[S::active_fill_hover]
                          : palette[S::disabled_fill];
    look.text = selected || hovered ? palette[S::compact_text] : palette[S::text];
    if (focused) {
        look.outline = palette[S::progress_fill];
        look.outline_width = 2;
    } else {
        look.outline = selected || hovered ? palette[S::active_border] : palette[S::disabled_border];
    }
    return look;
}

WidgetResponse list_row_button(const char* text, bool selected, bool focused, const ThemePalette& palette) {
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    if (window->SkipItems) return {};
    // Hover is not known until the button has been submitted, so the button gets the resting fill
    // in all its states and the final look is painted over it.
    const Rgba base = selected ? palette[S::active_fill] : palette[S::disabled_fill];
    ImGui::PushStyleColor(ImGuiCol_Button, to_imgui(base));
    ImGui::PushStyleColor(ImGuiCol_ButtonHovered, to_imgui(base));
    ImGui::PushStyleColor(ImGuiCol_ButtonActive, to_imgui(base));
    ImGui::PushStyleColor(ImGuiCol_Text, 0);  // painted again below at 11 points
    // The focus is taken as the ring arrives, not on every frame it stays:
    // taken again each frame, it took the press of a click elsewhere away
    // from the item clicked, so the first click after this row's own went
    // nowhere.
    ImGui::PushID(text);
    const bool take_focus = focus_wanted_anew("##ring_focus", focused);
    ImGui::PopID();
    // Applies to the next item submitted, so it has to stay ahead of the button.
    if (take_focus) ImGui::SetKeyboardFocusHere();
    WidgetResponse r;
    {
        ScopedFontSize font(11);
        const ImVec2 label = ImGui::CalcTextSize(text, nullptr, true);
        const ImVec2 pad = ImGui::GetStyle().FramePadding;
        // The height has a floor and the width follows the label: a text 11 high with padding 3
        // needs 17 and gets 24.
        r.clicked = ImGui::Button(text, ImVec2(label.x + 2 * pad.x, std::max(24.0f, label.y + 2 * pad.y)));
    }
    ImGui::PopStyleColor(4);
    r.hovered = ImGui::IsItemHovered();
    r.pressed = ImGui::IsItemActive();
    r.min = ImGui::GetItemRectMin();
    r.max = ImGui::GetItemRectMax();
    // Only now is the hover state of this frame known. The opaque part of the fill hides the
    // button beneath, and the label follows at the same 11 points the button was measured for.
    const ListRowLook look = list_row_look(palette, selected, focused, r.hovered);
    ImDrawList* list = ImGui::GetWindowDrawList();
    list->AddRectFilled(r.min, r.max, to_imgui(look.fill), 3);
    list->AddRect(r.min, r.max, to_imgui(look.outline), 3, 0, look.outline_width);
    paint_text(list, centre(r), TextAnchor::centre, 11, text, look.text);
    if (r.hovered) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    return r;
}

// A keyboard highlight looks the same as hover and beats everything else. The current row shows
// its own fill only while `keyboard_active` is off, and its text keeps the normal colour.
RowColours toolbar_button_colours(const ToolbarButtonColours& c, const ToolbarButtonFlags& f, bool hovered) {
    if (f.keyboard_highlight || hovered) return {c.hover_fill, c.hover_text};
    return {f.is_current && !f.keyboard_active ? c.current_fill : c.normal_fill, c.normal_text};
}

WidgetResponse toolbar_button(const char* text, float width, float font_size, const ToolbarButtonFlags& flags,
                              const ToolbarButtonColours& colours) {
    bool visible = false;
    WidgetResponse r = allocate_item(text, ImVec2(width, 20), true, visible);
    const RowColours c = toolbar_button_colours(colours, flags, r.hovered);
    if (r.hovered) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    if (visible) {
        ImDrawList* list = ImGui::GetWindowDrawList();
        list->AddRectFilled(r.min, r.max, to_imgui(c.fill));
        paint_text(list, ImVec2(r.min.x + 4, (r.min.y + r.max.y) / 2), TextAnchor::left, font_size, text, c.text);
    }
    // Stands outside the visibility check because a clipped row still has its rectangle from
    // allocate_item.
    if (flags.scroll_to_highlight && flags.keyboard_highlight) {
        // Centre the row in the enclosing scroll area (also when it is
        // clipped away right now: that is when it matters).
        ImGui::SetScrollFromPosY(r.min.y - ImGui::GetWindowPos().y + (r.max.y - r.min.y) / 2, 0.5f);
        // The scroll call expects a position relative to the window, so the window's screen
        // position is subtracted: a row from 130 to 330 in a window at 100 gives 30 + 100 = 130,
        // its middle. The 0.5 places that point at the centre of the view.
        ImGui::SetScrollFromPosX(r.min.x - ImGui::GetWindowPos().x + (r.max.x - r.min.x) / 2, 0.5f);
    }
    return r;
}

void thin_separator(const ThemePalette& palette) {
    ImGui::Dummy(ImVec2(0, 3));
    bool visible = false;
    const WidgetResponse r = allocate_item("##thin_separator", ImVec2(ImGui::GetContentRegionAvail().x, 1), false, visible);
    if (visible) ImGui::GetWindowDrawList()->AddRectFilled(r.min, r.max, to_imgui(palette[S::menu_separator]));
    ImGui::Dummy(ImVec2(0, 3));
}

// Returns true only in the frame in which a link is clicked; plain and empty values always give
// false.
bool label_value_row(const char* label, const std::string& value, bool is_link) {
    const ThemePalette& p = context_palette();
    ImGui::TableNextRow();
    ImGui::TableSetColumnIndex(0);
    cell_text(label, p[S::text], true);
    ImGui::TableSetColumnIndex(1);
    bool clicked = false;
    // An empty value shows a muted dash and wins over `is_link`, so it has no underline, tooltip
    // or click.
    if (value.empty()) {
        cell_text("\xE2\x80\x94", p[S::muted_text], false);
    } else if (is_link) {
        cell_text(value.c_str(), p[S::progress_fill], false);
        // Must be read straight after cell_text, while the value is still the last item; the
        // underline runs along the bottom of that rectangle.
        const ImVec2 min = ImGui::GetItemRectMin(), max = ImGui::GetItemRectMax();
        ImGui::GetWindowDrawList()->AddLine(ImVec2(min.x, max.y), max, to_imgui(p[S::progress_fill]), 1);
        if (ImGui::IsItemHovered()) {
            ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
            ImGui::SetTooltip("%s", value.c_str());
            // The value is plain text, not a button, so the click is checked by hand and counts
            // when the mouse goes down, not when it is released.
            clicked = ImGui::IsMouseClicked(ImGuiMouseButton_Left);
        }
    } else {
        cell_text(value.c_str(), p[S::text], false);
        if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", value.c_str());
    }
    return clicked;
}

// Edits `text` in place, so the string must outlive the call and the caller sees the changes
// directly.
void caption_value_row(const char* caption, std::string& text) {
    const ThemePalette& p = context_palette();
    ImGui::TableNextRow();
    ImGui::TableSetColumnIndex(0);
    cell_text(caption, p[S::text], true);
    ImGui::TableSetColumnIndex(1);
    ScopedFontSize font(11.5f);
    ImGui::PushStyleColor(ImGuiCol_Text, to_imgui(p[S::text]));
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(4, 1));
    // A tiny negative width stretches the field to the right edge of the cell.
    ImGui::SetNextItemWidth(-FLT_MIN);
    // Every field is named "##value", so the caption keeps the rows apart; rows with equal
    // captions need an id scope from the caller.
    ImGui::PushID(caption);
    ui::text_field("##value", &text);
    ImGui::PopID();
    ImGui::PopStyleVar();
    ImGui::PopStyleColor();
}

}  // namespace vlm_desktop::ui
