// The rows of the systems browser's action menus on the toolkit: a hover
// highlight, an icon and a label per row, thin separators between groups,
// and the delete row drawn as a danger row.
#include <imgui.h>
#include <imgui_internal.h>

#include "desktop/src/app/desktop_app.h"
#include "desktop/src/ui/preview_panel/system_actions.h"
#include "desktop/src/ui/texts/emoji.h"
#include "desktop/src/ui/toolbar/theme_palette.h"
#include "desktop/src/ui/widgets/push_buttons.h"
#include "desktop/src/ui/widgets/widgets.h"

namespace vlm_desktop::ui {

namespace {

using S = PaletteSlot;

constexpr float kRowHeight = 28;

ImU32 col(const ThemePalette& p, S slot) { return to_imgui(p[slot]); }

// A gap of 2, a line of 1 and a gap of 2. The rectangle goes straight to the draw list, which
// takes no layout space, so the middle Dummy reserves it. With the vertical item spacing of 1 that
// both menus push, a separator takes 8 units: 2+1, 1+1 and 2+1.
void menu_separator(float width) {
    ImGui::Dummy(ImVec2(width, 2));
    ImDrawList* dl = ImGui::GetWindowDrawList();
    // Read after the first Dummy, so that the line starts below the gap.
    const ImVec2 at = ImGui::GetCursorScreenPos();
    dl->AddRectFilled(at, ImVec2(at.x + width, at.y + 1), col(context_palette(), S::menu_separator));
    ImGui::Dummy(ImVec2(width, 1));
    ImGui::Dummy(ImVec2(width, 2));
}

// One row; true when clicked.
bool menu_row(const char* id, std::string_view icon, std::string_view label, bool enabled, bool danger,
              float width) {
    const ThemePalette& p = context_palette();
    bool visible = true;
    const WidgetResponse r = allocate_item(id, ImVec2(width, kRowHeight), enabled, visible);
    // A row reported as not visible skips the painting but still answers its click.
    if (!visible) return enabled && r.clicked;
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const bool hovered = enabled && r.hovered;
    // The box is inset by 2 at the sides and 1 above and below: 26 high in a row of 28, so the
    // boxes of neighbouring rows do not touch.
    const ImVec2 a(r.min.x + 2, r.min.y + 1), b(r.max.x - 2, r.max.y - 1);
    Rgba icon_colour = p[S::menu_icon], text_colour = p[S::menu_text];
    // Tested before `enabled`: a danger row keeps its fill even when disabled. `hovered` already
    // requires `enabled`, so a disabled one shows neither the stroke nor the hover text.
    if (danger) {
        dl->AddRectFilled(a, b, col(p, S::menu_danger_fill), 3);
        if (hovered) dl->AddRect(a, b, col(p, S::menu_danger_stroke), 3, 0, 1);
        icon_colour = text_colour = hovered ? p[S::menu_danger_text_hover] : p[S::menu_danger_text];
    } else if (!enabled) {
        // Alpha 80 of 255, about 31 %, greys out the icon and the label alike.
        icon_colour = text_colour = translucent(p[S::menu_text], 80);
    } else if (hovered) {
        dl->AddRectFilled(a, b, col(p, S::menu_hover_fill), 3);
        dl->AddRect(a, b, col(p, S::menu_hover_stroke), 3, 0, 1);
    }
    if (hovered) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    const float mid = (r.min.y + r.max.y) / 2;
    // Icon and label start at fixed offsets, 10 and 30, so labels line up whatever the icon's
    // width. The temporary string lives until the call returns, which keeps its `c_str()` valid.
    paint_text(dl, ImVec2(r.min.x + 10, mid), TextAnchor::left, 13, with_emoji_stand_ins(icon).c_str(), icon_colour);
    paint_text(dl, ImVec2(r.min.x + 30, mid), TextAnchor::left, 12.5f, with_emoji_stand_ins(label).c_str(),
               text_colour);
    return enabled && r.clicked;
}

// Draws the rows in order and returns the clicked action, or nothing in a frame without a click.
// The loop does not stop at a click, so the rows after it are still drawn in that frame.
template <class Action, class Enabled>
std::optional<Action> menu_rows(std::span<const ActionMenuRow<Action>> rows, const UiTexts& texts, float width,
                                const Enabled& enabled) {
    std::optional<Action> chosen;
    int n = 0;
    for (const auto& row : rows) {
        if (row.separator_before) menu_separator(width);
        // The id comes from the row's position, not its label, so it stays the same when the
        // interface language changes.
        const std::string id = "##action_row" + std::to_string(n++);
        // `row.label` is a pointer to a member of UiTexts, so the table holds no text and the
        // language is chosen here.
        if (menu_row(id.c_str(), row.icon, texts.*row.label, enabled(row.action), row.danger, width))
            chosen = row.action;
    }
    return chosen;
}

}  // namespace

std::optional<SystemAction> draw_system_actions_menu(const app::DesktopApp& app, const UiTexts& texts, float width) {
    // At least 1, so a narrow or zero `width` never gives the rows a zero or negative size.
    const float w = std::max(width - 6, 1.0f);
    // Only the vertical spacing changes, to 1, which packs the rows closely; the pop below must
    // match it.
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(ImGui::GetStyle().ItemSpacing.x, 1));
    auto chosen = menu_rows(system_menu_rows(), texts, w,
                            [&](SystemAction a) { return system_action_enabled(app, a); });
    ImGui::PopStyleVar();
    return chosen;
}

std::optional<SelectedSystemsAction> draw_selected_systems_menu(const UiTexts& texts, std::size_t count,
                                                                float width) {
    const float w = std::max(width - 8, 1.0f);
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(ImGui::GetStyle().ItemSpacing.x, 1));
    {
        // The braces end this object's life before the rows are drawn, so the size is meant for
        // the header alone.
        ScopedFontSize size(10.5f);
        ImGui::PushStyleColor(ImGuiCol_Text, to_imgui(context_palette()[PaletteSlot::muted_text]));
        ImGui::TextUnformatted(with_emoji_stand_ins(selected_systems_header(texts, count)).c_str());
        ImGui::PopStyleColor();
    }
    ImGui::Separator();
    ImGui::Dummy(ImVec2(w, 2));
    // No row of this menu is ever disabled.
    auto chosen = menu_rows(selected_systems_menu_rows(), texts, w, [](SelectedSystemsAction) { return true; });
    ImGui::PopStyleVar();
    return chosen;
}

}  // namespace vlm_desktop::ui
