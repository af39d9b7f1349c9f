#pragma once
// The database windows of the main window: New database, New game, the
// merge of marked systems, moving the selected games, and the two rename
// dialogs. Each window edits working fields of `DesktopApp` and raises a
// request; the confirmed action is a function over the application state,
// run on the interface thread right after the window is drawn, and tested
// without a window.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/error.h"
#include "desktop/src/app/frame/desktop_app.h"
#include "desktop/src/texts/ui_texts.h"

namespace vlm::platform {
class DiskSpace;
}

namespace vlm_desktop::app {

// Free space each creation needs in `Databases`, in MiB.
inline constexpr std::uint64_t kNewDatabaseMinFreeMb = 50;
inline constexpr std::uint64_t kMergeMinFreeMb = 200;
inline constexpr std::uint64_t kMoveMinFreeMb = 200;

// The file stem of a merged or moved system: letters and digits of any
// script, spaces, "-" and "_" stay, every other character becomes "_",
// then white space is trimmed. Nothing when that leaves no usable file
// name.
std::optional<std::string> letters_and_digits_stem(std::string_view display_name);

// ---- Openers: what the menus, buttons and shortcuts set.

// "Rename" of a game row: the name from its row (empty when the row is
// gone), no message.
void open_rename_game(DesktopApp& app, std::int64_t game_id);
// "Rename system" of a listed system.
void open_rename_system(DesktopApp& app, std::size_t index);
// "Move to new system": name emptied, category of the current system, no
// message; the mode and the destination stay as they were.
void open_move_games(DesktopApp& app);
// "Merge systems": name emptied, category of the first marked system that
// has one, no message.
void open_merge_systems(DesktopApp& app);
// Ctrl+N's add-game dialog: empty name, no message.
void open_add_game(DesktopApp& app);
// "New database" (menu, buttons, Ctrl+N): empty name and category, no
// message, and the name field takes the focus again.
void open_new_database(DesktopApp& app);

// ---- Confirmed actions. Each leaves its window open with the message on
// failure and closes it on success.

// Creates `Databases/<stem>.sqlite` from `new_db_name` and
// `new_db_category`, makes it current and closes the window. A file this
// call created is removed again when a later step fails.
void create_new_database(DesktopApp& app, const vlm::platform::DiskSpace* disks = nullptr);
// Why the New database window refuses `name` as it stands: a name the
// system list would hide, or one taken in any letter case. Nothing for an
// acceptable name, nor for an empty one (Create is simply off then).
std::optional<std::string> new_database_name_refusal(const DesktopApp& app, std::string_view name);
// Create is on: a name is typed and nothing refuses it.
bool new_database_can_create(const DesktopApp& app);
// The New database window's name was edited: the refusal of the last
// attempt goes (the name's own refusal, if any, shows instead).
void new_database_name_edited(DesktopApp& app);
// The red line under the fields: the last attempt's error, else the
// refusal of the name as it stands.
std::optional<std::string> new_database_error_line(const DesktopApp& app);

// Adds a game named by `new_game_name` to the current database on the
// games-write worker, gives it its RocketLauncher name, then selects it and
// opens the editor on it; a failed write keeps the window open with the
// name and says why in `new_game_error`. While
// the editor holds unsaved edits of another game the selection waits for
// the user's answer and the editor is left alone.
void add_game_from_dialog(DesktopApp& app);

// Merges the marked systems into a new system named by `merge_name`.
// Success closes the window with the new system current. When every
// source failed the new file is removed and the message names them.
void merge_marked_systems(DesktopApp& app, const vlm::platform::DiskSpace* disks = nullptr);

// Moves the selected games to a new system (`new_system_name`) or to the
// chosen existing one, with their extras, RocketLauncher names and play
// minutes. Their favourites on the source are removed. A new file this
// call created is removed again when the move fails before any game left
// the source.
void move_selected_games(DesktopApp& app, const vlm::platform::DiskSpace* disks = nullptr);

// The rename dialogs' confirmations over `collection_renames`.
void confirm_rename_game(DesktopApp& app);
void confirm_rename_system(DesktopApp& app);

// ---- The move window's destination list.

struct DestinationEntry {
    std::size_t index;  // into `systems`
    std::string name;
};
// Every listed system but the current one, in list order.
std::vector<DestinationEntry> move_destinations(const DesktopApp& app);

// The navigation keys pressed on a frame.
struct ListKeys {
    bool up = false, down = false, page_up = false, page_down = false, home = false, end = false;
};
// The destination position after `keys`: Home, else End, else with no
// position the first entry, else Down, Up, Page Down, Page Up in that
// order of precedence; nothing changes without a key or entries.
std::optional<std::size_t> destination_after_keys(std::size_t count, std::optional<std::size_t> position,
                                                  const ListKeys& keys, std::size_t page);

// The list's height for `count` entries: 20 per row, at least 40, at most 160.
float destination_list_height(std::size_t count);

// ---- Enabling rules of the confirm buttons.
bool merge_possible(const DesktopApp& app);
bool move_possible(const DesktopApp& app);

// ---- Window bodies, by hosted window id ("new_database", "new_game",
// "merge_databases", "move_games", "rename_game", "rename_system");
// nothing for other ids.
const WindowBody* collection_window_body(std::string_view id);

}  // namespace vlm_desktop::app
