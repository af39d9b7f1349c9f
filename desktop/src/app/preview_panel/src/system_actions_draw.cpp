// The rows of the systems browser's action menus on the toolkit: a hover
// highlight, an icon and a label per row, thin separators between groups,
// and the delete row drawn as a danger row.
#include <imgui.h>
#include <imgui_internal.h>

#include "desktop/src/app/frame/desktop_app.h"
#include "desktop/src/app/preview_panel/system_actions.h"
#include "desktop/src/texts/emoji.h"
#include "desktop/src/ui/toolbar/theme_palette.h"
#include "desktop/src/ui/widgets/menu_frame.h"
#include "desktop/src/ui/widgets/push_buttons.h"
#include "desktop/src/ui/widgets/widgets.h"

namespace vlm_desktop::ui {

namespace {

// Draws the rows in order and returns the action of the row that was chosen, or nothing. Were two
// rows to report a choice in one pass, the later would win. The caller supplies the enabled test,
// so one loop serves both menus.
template <class Action, class Enabled>
std::optional<Action> menu_rows(std::span<const ActionMenuRow<Action>> rows, const UiTexts& texts, float width,
                                const Enabled& enabled) {
    std::optional<Action> chosen;
    int n = 0;
    for (const auto& row : rows) {
        if (row.separator_before) context_menu_separator(width);
        // ImGui tells widgets apart by id, so each row gets its position as a number:
        // "##action_row0", "##action_row1". Text after ## is not displayed.
        const std::string id = "##action_row" + std::to_string(n++);
        if (context_menu_row(id.c_str(), row.icon, texts.*row.label, width, {row.danger, enabled(row.action), true}))
            chosen = row.action;
    }
    return chosen;
}

}  // namespace

std::optional<SystemAction> draw_system_actions_menu(const app::DesktopApp& app, const UiTexts& texts, float width) {
    // Leaves 6 units of the width free but keeps at least 1, so a width of 200 gives 194 and a
    // width of 4 gives 1.
    const float w = std::max(width - 6, 1.0f);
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
        // The block ends the smaller font before the separator and the rows are drawn.
        ScopedFontSize size(10.5f);
        ImGui::PushStyleColor(ImGuiCol_Text, to_imgui(context_palette()[PaletteSlot::muted_text]));
        ImGui::TextUnformatted(with_emoji_stand_ins(selected_systems_header(texts, count)).c_str());
        ImGui::PopStyleColor();
    }
    ImGui::Separator();
    ImGui::Dummy(ImVec2(w, 2));
    // The rows here have no condition of their own, so each counts as enabled.
    auto chosen = menu_rows(selected_systems_menu_rows(), texts, w, [](SelectedSystemsAction) { return true; });
    // Pairs with the push at the top; ImGui's style stack must be balanced.
    ImGui::PopStyleVar();
    return chosen;
}

}  // namespace vlm_desktop::ui
