// Deleting the marked games of the game list, and the dialog that asks.
#include <algorithm>
#include <vector>

#include <fmt/format.h>
#include <imgui.h>

#include "common/log.h"
#include "common/utf8.h"
#include "desktop/src/app/collection/current_system.h"
#include "desktop/src/app/collection/list_jobs.h"
#include "desktop/src/app/collection/rlui_sync.h"
#include "desktop/src/app/collection/state_db.h"
#include "desktop/src/app/collection/system_list.h"
#include "desktop/src/db/games.h"
#include "desktop/src/db/system_db.h"
#include "desktop/src/app/game_list/game_menus.h"
#include "desktop/src/texts/emoji.h"
#include "desktop/src/ui/widgets/push_buttons.h"
#include "desktop/src/ui/widgets/widgets.h"

namespace vlm_desktop::ui {

namespace {

using S = PaletteSlot;
constexpr std::string_view kDeleteSelectedTarget = "vlm_desktop::app";

void deletion_failed(app::DesktopApp& app, const UiTexts& texts, const std::string& why) {
    app.set_status(std::string(texts.error_deleting_games) + " " + why);
    app.show_delete_selected_games = false;
}

}  // namespace

void delete_selected_games(app::DesktopApp& app, const UiTexts& texts) {
    const std::vector<std::int64_t> ids(app.selected_ids.begin(), app.selected_ids.end());
    if (ids.empty() || !app.selected_system || *app.selected_system >= app.systems.size()) return;
    const std::filesystem::path db_path = app.systems[*app.selected_system].db_path;
    const std::string db_text = db_path.string();
    if (!vlm::utf8::valid(db_text)) return;
    if (db::folder_refuses_writes(db_text)) {
        deletion_failed(app, texts, std::string(texts.folder_accepts_no_changes));
        return;
    }

    {
        auto opened = db::open_system_db(db_text);
        if (!opened) {
            const std::string why = opened.error().chain();
            vlm::log::error(kDeleteSelectedTarget, fmt::format("[multi-delete] No se pudo abrir BD: {}", why));
            deletion_failed(app, texts, why);
            return;
        }
        auto removed = db::delete_games(*opened, ids);
        if (!removed) {
            const std::string why = removed.error().chain();
            vlm::log::error(kDeleteSelectedTarget, fmt::format("[multi-delete] Error: {}", why));
            deletion_failed(app, texts, why);
            return;
        }
        vlm::log::info(kDeleteSelectedTarget, fmt::format("[multi-delete] {} juegos eliminados", *removed));
        opened->close();  // checkpoints the log before the list is read again
    }
    // Favourites name the database as the current system does.
    app::forget_deleted_games(app, ids, app::same_db_path(app.current_db_path, db_text) ? app.current_db_path : db_text);
    if (app.selected_game && app.selected_ids.contains(*app.selected_game)) {
        app.selected_game.reset();
        app.detail.reset();
    }
    app.selected_ids.clear();
    app.show_delete_selected_games = false;
    app::reload_game_list_in_background(app, app.search_input);
    app::count_all_games(app);
    app::sync_rocketlauncher_ui(app, app.program_dir.empty() ? std::nullopt
                                                             : std::optional<std::filesystem::path>(app.program_dir));
}

void delete_selected_games_dialog(app::DesktopApp& app, const UiTexts& texts, bool& open) {
    const ThemePalette& p = context_palette();
    {
        const ScopedFontSize size(20);
        ImGui::PushStyleColor(ImGuiCol_Text, to_imgui_vec(p[S::menu_danger_text]));
        ImGui::TextUnformatted(with_emoji_stand_ins("\xE2\x9A\xA0").c_str());
        ImGui::PopStyleColor();
    }
    ImGui::Dummy(ImVec2(0, 4));
    {
        const ScopedFontSize size(12);
        ImGui::PushStyleColor(ImGuiCol_Text, to_imgui_vec(p[S::text]));
        ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + kDeleteSelectedDialogWidth - 32);
        ImGui::TextUnformatted(with_emoji_stand_ins(texts.delete_selected_games_question).c_str());
        // How many games go: a selection may reach far past the rows shown.
        ImGui::Dummy(ImVec2(0, 4));
        ImGui::TextUnformatted(fmt::format("{} {}", app.selected_ids.size(), texts.games_selected).c_str());
        ImGui::PopTextWrapPos();
        ImGui::PopStyleColor();
    }
    ImGui::Dummy(ImVec2(0, 12));
    if (primary_button(with_emoji_stand_ins(texts.close).c_str(), 80).clicked) open = false;
    ImGui::SameLine(0, 8);
    {
        const ScopedFontSize size(12);
        // The danger button's colours, on which the button text reads in
        // every theme.
        ImGui::PushStyleColor(ImGuiCol_Button, to_imgui_vec(p[S::danger]));
        ImGui::PushStyleColor(ImGuiCol_ButtonHovered, to_imgui_vec(p[S::danger_hover]));
        ImGui::PushStyleColor(ImGuiCol_ButtonActive, to_imgui_vec(p[S::danger]));
        ImGui::PushStyleColor(ImGuiCol_Border, to_imgui_vec(p[S::danger_border]));
        ImGui::PushStyleColor(ImGuiCol_Text, to_imgui_vec(p[S::success_text]));
        ImGui::PushStyleVar(ImGuiStyleVar_FrameBorderSize, 1);
        const std::string label = with_emoji_stand_ins(texts.delete_selected);
        const float width = std::max(120.0f, ImGui::CalcTextSize(label.c_str()).x + 16);
        const bool clicked = ImGui::Button(label.c_str(), ImVec2(width, 20));
        ImGui::PopStyleVar();
        ImGui::PopStyleColor(5);
        if (clicked) delete_selected_games(app, texts);
    }
    if (!app.show_delete_selected_games) open = false;
}

}  // namespace vlm_desktop::ui
