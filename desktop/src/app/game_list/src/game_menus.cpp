/*
 * Draws the context menus of one game and of a selection of games, and carries out the row that
 * was picked. Each menu function draws its rows, keeps the pick in an optional and hands it to the
 * matching apply function after the last row, so the pick changes no application state while rows
 * are still being drawn. The apply functions do little work themselves: they open a window, or
 * leave a target or a flag in the application state, and then close the menu. Drawing and applying
 * share one rule for when scraping is possible.
 */
#include "desktop/src/app/game_list/game_menus.h"

#include <vector>

#include <imgui.h>
#include <imgui_internal.h>

#include "desktop/src/app/windows/collection_windows.h"
#include "desktop/src/app/windows/database_windows.h"
#include "desktop/src/db/games.h"
#include "desktop/src/texts/emoji.h"
#include "desktop/src/ui/widgets/push_buttons.h"
#include "desktop/src/ui/widgets/widgets.h"
#include "desktop/src/ui/windows/frame_gui.h"

namespace vlm_desktop::ui {

namespace {

using S = PaletteSlot;

constexpr const char* kIconRename = "\xE2\x9C\x8F";          // ✏
constexpr const char* kIconGenre = "\xF0\x9F\x8E\xAD";       // 🎭
constexpr const char* kIconMove = "\xF0\x9F\x93\xA6";        // 📦
constexpr const char* kIconScrape = "\xF0\x9F\x94\x8D";      // 🔍
constexpr const char* kIconDelete = "\xF0\x9F\x97\x91";      // 🗑
constexpr const char* kIconClean = "\xE2\x99\xBB";           // ♻

// Leaves the games in `genre_assign_targets` and starts with no choice, so nothing remains from an
// earlier assignment. With `game_for_preset`, both the choice and the current genre start at that
// game's stored genre; without it both stay empty.
void start_genre_assignment(app::DesktopApp& app, std::vector<std::int64_t> games,
                            std::optional<std::int64_t> game_for_preset) {
    app.genre_assign_targets = std::move(games);
    app.genre_assign_choice.reset();
    app.genre_assign_current.reset();
    if (game_for_preset && app.db && app.db->is_open()) {
        // A failed read is no reason to refuse the window: it opens on "no genre".
        if (auto detail = db::get_game_detail(*app.db, *game_for_preset); detail && detail->has_value())
            app.genre_assign_choice = app.genre_assign_current = (*detail)->genre_id;
    }
    // Clears all four menu states, so it does not matter from which menu the assignment was
    // started.
    app.system_menu.reset();
    app.system_multi_menu.reset();
    app.game_menu.reset();
    app.selection_menu.reset();
    if (app.frame_gui) app.frame_gui->request_repaint(Millis{0});
}

// The test is also the precondition of the lines below it: it proves that `selected_system` holds
// an index within `systems`, which is then used without another check. A refused request leaves
// the earlier target and selection as they were.
void request_scrape(app::DesktopApp& app, std::set<std::int64_t> games) {
    if (!menu_scrape_enabled(app)) return;
    app.scrape_target = app.systems[*app.selected_system].db_path.string();
    app.scrape_selection = std::move(games);
}

// The menu's inner width and row spacing.
struct MenuBody {
    // Pushes the tight row spacing for as long as the object lives; the destructor pops it, so the
    // object must go out of scope in the same window it was made in.
    explicit MenuBody(float menu_width) : width(menu_width - 8) {
        ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(ImGui::GetStyle().ItemSpacing.x, 1));
    }
    ~MenuBody() { ImGui::PopStyleVar(); }
    // A copy would pop the style a second time, with no push to match.
    MenuBody(const MenuBody&) = delete;
    MenuBody& operator=(const MenuBody&) = delete;
    float width;
};

}  // namespace

// The order of the tests matters: the optional is checked before it is read, and the database
// pointer before it is used. One sign of a running scrape among the three is enough to refuse.
bool menu_scrape_enabled(const app::DesktopApp& app) {
    const bool scraping = app.scrape_running || app.scrape.scrape_handle.has_value() || app.scrape.scrape_running;
    return !scraping && app.selected_system && *app.selected_system < app.systems.size() && app.db &&
           app.db->is_open();
}

void apply_game_menu_entry(app::DesktopApp& app, std::int64_t game_id, GameMenuEntry entry) {
    switch (entry) {
        case GameMenuEntry::rename:
            app::open_rename_game(app, game_id);
            break;
        case GameMenuEntry::assign_genre:
            start_genre_assignment(app, {game_id}, game_id);
            break;
        case GameMenuEntry::move_to_new_system:
            // `open_move_games` takes no game id, so the game is made the selection first. This
            // replaces whatever was selected before.
            app.selected_ids = {game_id};
            app::open_move_games(app);
            break;
        case GameMenuEntry::scrape:
            request_scrape(app, {game_id});
            break;
        case GameMenuEntry::delete_game:
            // Only names the game to delete; nothing is removed here.
            app.delete_game_target = game_id;
            break;
    }
    // Reached from each case, so the menu closes even when a scrape was refused.
    app.game_menu.reset();
}

void apply_selection_menu_entry(app::DesktopApp& app, SelectionMenuEntry entry) {
    switch (entry) {
        case SelectionMenuEntry::assign_genre:
            // Copies the selected ids into a list and passes no preset, so the window starts
            // without a genre.
            start_genre_assignment(app, {app.selected_ids.begin(), app.selected_ids.end()}, std::nullopt);
            break;
        case SelectionMenuEntry::move_to_new_system:
            app::open_move_games(app);
            break;
        case SelectionMenuEntry::scrape_selected:
            request_scrape(app, app.selected_ids.ids());
            break;
        case SelectionMenuEntry::clean_database:
            app::open_clean_database(app);
            break;
        case SelectionMenuEntry::delete_selected:
            app.show_delete_selected_games = true;
            break;
    }
    app.selection_menu.reset();
}

void game_context_menu(app::DesktopApp& app, const UiTexts& texts, std::int64_t game_id) {
    const MenuBody body(kGameMenuWidth);
    const float w = body.width;
    // Asked once per frame while the menu is open, so the scrape row follows a scrape that starts
    // or ends meanwhile.
    const bool scrape = menu_scrape_enabled(app);
    std::optional<GameMenuEntry> chosen;
    if (context_menu_row("##rename", kIconRename, texts.rename, w, {false, true, false}))
        chosen = GameMenuEntry::rename;
    context_menu_separator(w);
    if (context_menu_row("##genre", kIconGenre, texts.assign_genre, w, {}))
        chosen = GameMenuEntry::assign_genre;
    if (context_menu_row("##move", kIconMove, texts.move_to_new_system, w, {}))
        chosen = GameMenuEntry::move_to_new_system;
    if (context_menu_row("##scrape", kIconScrape, texts.scrape, w, {false, scrape, true}))
        chosen = GameMenuEntry::scrape;
    context_menu_separator(w);
    if (context_menu_row("##delete", kIconDelete, texts.delete_game, w, {true, true, false}))
        chosen = GameMenuEntry::delete_game;
    if (chosen) apply_game_menu_entry(app, game_id, *chosen);
}

void selection_context_menu(app::DesktopApp& app, const UiTexts& texts) {
    const MenuBody body(kSelectionMenuWidth);
    const float w = body.width;
    const ThemePalette& p = context_palette();
    {
        const std::string header = std::to_string(app.selected_ids.size()) + " " + std::string(texts.games_selected);
        // The inner block ends the small font before the rows are drawn.
        const ScopedFontSize size(10.5f);
        ImGui::PushStyleColor(ImGuiCol_Text, to_imgui_vec(p[S::muted_text]));
        ImGui::TextUnformatted(with_emoji_stand_ins(header).c_str());
        ImGui::PopStyleColor();
    }
    // Widens the spacing from the 1 set by `MenuBody` to 6 for the separator alone; the pop right
    // after it makes the rows tight again.
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(ImGui::GetStyle().ItemSpacing.x, 6));
    ImGui::Separator();
    ImGui::PopStyleVar();
    ImGui::Dummy(ImVec2(w, 2));
    const bool scrape = menu_scrape_enabled(app);
    std::optional<SelectionMenuEntry> chosen;
    if (context_menu_row("##genre", kIconGenre, texts.assign_genre, w, {}))
        chosen = SelectionMenuEntry::assign_genre;
    context_menu_separator(w);
    if (context_menu_row("##move", kIconMove, texts.move_to_new_system, w, {}))
        chosen = SelectionMenuEntry::move_to_new_system;
    if (context_menu_row("##scrape", kIconScrape, texts.scrape_selected, w, {false, scrape, true}))
        chosen = SelectionMenuEntry::scrape_selected;
    if (context_menu_row("##clean", kIconClean, texts.clean_database, w, {}))
        chosen = SelectionMenuEntry::clean_database;
    context_menu_separator(w);
    if (context_menu_row("##delete", kIconDelete, texts.delete_selected, w, {true, true, true}))
        chosen = SelectionMenuEntry::delete_selected;
    if (chosen) apply_selection_menu_entry(app, *chosen);
}

}  // namespace vlm_desktop::ui
