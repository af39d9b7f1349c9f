#pragma once
// The game list's right-click menus (one game; the marked games) and the
// confirmation that deletes the marked games. The menus only fill request
// fields of the application state; the windows those requests open are
// drawn by the main window from the next frame on. The effects are plain
// functions so they are tested without a window.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "desktop/src/app/frame/desktop_app.h"
#include "desktop/src/texts/ui_texts.h"
#include "desktop/src/ui/toolbar/theme_palette.h"
#include "desktop/src/ui/widgets/menu_frame.h"

namespace vlm_desktop::ui {

inline constexpr float kGameMenuWidth = 250;
inline constexpr float kSelectionMenuWidth = 250;
inline constexpr float kDeleteSelectedDialogWidth = 380;

enum class GameMenuEntry { rename, assign_genre, move_to_new_system, scrape, delete_game };
enum class SelectionMenuEntry { assign_genre, move_to_new_system, scrape_selected, clean_database, delete_selected };

// The scrape rows react only while no scrape runs, a system is selected
// and its database is open.
bool menu_scrape_enabled(const app::DesktopApp& app);

// What choosing an entry of the game menu for `game_id` asks for; the
// menu closes (and "Assign genre" closes the selection menu too). A
// disabled scrape entry does nothing but close the menu.
void apply_game_menu_entry(app::DesktopApp& app, std::int64_t game_id, GameMenuEntry entry);
// The same for the selection menu, on the marked games.
void apply_selection_menu_entry(app::DesktopApp& app, SelectionMenuEntry entry);

// The menus' rows, drawn into the menu frame the game list opened; the
// chosen row is applied at once.
void game_context_menu(app::DesktopApp& app, const UiTexts& texts, std::int64_t game_id);
void selection_context_menu(app::DesktopApp& app, const UiTexts& texts);


// "Delete selected": removes the marked games from the current system's
// database (its own connection). Nothing happens, and the dialog stays,
// without marked games or without a valid current system. On success the
// deleted games' favourites go too, the selected game is cleared when it
// was among them, the marks are emptied, the dialog closes, and the list,
// the counts and RocketLauncherUI's list follow. On failure nothing is
// deleted: the marks stay, the dialog closes and the status line says why.
void delete_selected_games(app::DesktopApp& app, const UiTexts& texts);

// The dialog's content while `show_delete_selected_games` is set: warning,
// question, "Close" and "Delete selected".
void delete_selected_games_dialog(app::DesktopApp& app, const UiTexts& texts, bool& open);

}  // namespace vlm_desktop::ui
