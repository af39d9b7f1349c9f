// Deleting the marked games of the game list, and the dialog that asks.
#include <algorithm>
#include <set>
#include <vector>

#include <fmt/format.h>
#include <imgui.h>

#include "common/log.h"
#include "common/utf8.h"
#include "desktop/src/app/collection/current_system.h"
#include "desktop/src/app/collection/games_write_job.h"
#include "desktop/src/app/collection/list_jobs.h"
#include "desktop/src/app/collection/rlui_sync.h"
#include "desktop/src/app/collection/selection.h"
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

// The marks of the deleted games go. Marks unchanged since the deletion
// began (`revision`), every one of them deleted, all go at once, without
// walking a hundred thousand of them.
void forget_marks(app::DesktopApp& app, const std::vector<std::int64_t>& sorted_gone, std::uint64_t revision) {
    auto& marks = app.selected_ids;
    if (marks.revision() == revision && marks.size() == sorted_gone.size()) {
        app::clear_marks(app);
        return;
    }
    if (marks.empty()) return;
    marks.erase_if([&](std::int64_t id) { return std::binary_search(sorted_gone.begin(), sorted_gone.end(), id); });
}

}  // namespace

void delete_selected_games(app::DesktopApp& app, const UiTexts& texts) {
    if (app.selected_ids.empty() || !app.selected_system || *app.selected_system >= app.systems.size()) return;
    if (app::games_write_running(app)) {
        // Confirmed while the last write (a multi-edit, say) is still
        // ending: the status line shows that write, and the deletion
        // follows it instead of the click doing nothing.
        app.delete_after_games_write = true;
        app.show_delete_selected_games = false;
        return;
    }
    const std::filesystem::path db_path = app.systems[*app.selected_system].db_path;
    const std::string db_text = db_path.string();
    if (!vlm::utf8::valid(db_text)) return;
    if (db::folder_refuses_writes(db_text)) {
        deletion_failed(app, texts, std::string(texts.folder_accepts_no_changes));
        return;
    }
    // The games go on a worker, batch by batch; the window draws meanwhile
    // with the count on the status line, and the list follows once done.
    const bool started = app::start_marked_games_write(
        app, app::GamesWriteKind::delete_games, db_text, app.selected_ids.share(), {},
        [db_text, marked = app.selected_ids.revision()](app::DesktopApp& app, app::GamesWriteOutcome& out) {
            const UiTexts& texts = ui_texts(static_cast<std::int64_t>(app.config.language));
            if (!out.written.empty()) {
                vlm::log::info(kDeleteSelectedTarget,
                               fmt::format("[multi-delete] {} juegos eliminados", out.written.size()));
                // Favourites name the database as the current system does.
                app::forget_deleted_games(app, out.written,
                                          app::same_db_path(app.current_db_path, db_text) ? app.current_db_path : db_text);
                // The job gives them in id order, as the marks are.
                auto gone = [&](std::int64_t id) {
                    return std::binary_search(out.written.begin(), out.written.end(), id);
                };
                if (app.selected_game && gone(*app.selected_game)) {
                    app.selected_game.reset();
                    app.detail.reset();
                }
                forget_marks(app, out.written, marked);
            }
            // Ended by the program's exit: what was deleted is kept, nothing
            // more is started.
            if (!out.written.empty() && !app.exit_done) {
                app::reload_game_list_in_background(app, app.search_input);
                if (out.games_left)
                    app::set_game_count(app, db_text, *out.games_left);
                else
                    app::count_all_games(app);
                app::sync_rocketlauncher_ui(app, app.program_dir.empty()
                                                     ? std::nullopt
                                                     : std::optional<std::filesystem::path>(app.program_dir));
            }
            if (out.stopped_by) {
                const std::string why = out.stopped_by->chain();
                vlm::log::error(kDeleteSelectedTarget, fmt::format("{} {}",
                                                                   out.opened ? "[multi-delete] Error:"
                                                                              : "[multi-delete] No se pudo abrir BD:",
                                                                   why));
                deletion_failed(app, texts, why);
            }
        });
    if (!started) {
        deletion_failed(app, texts, "");
        return;
    }
    app.show_delete_selected_games = false;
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
