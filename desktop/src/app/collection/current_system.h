#pragma once
// The current system database and what belongs to it: making a system
// current, rebuilding the game list of the current view (a fuzzy search
// on a loader thread), the per-system view keys, the media views of a
// system, deleting a system, selecting games and rows, and the
// multi-edit save. Everything runs on the user-interface thread.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <system_error>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "common/error.h"
#include "desktop/src/app/collection/collection_types.h"
#include "desktop/src/app/collection/list_jobs.h"  // the list loader and the all-systems search
#include "desktop/src/db/system_db.h"

namespace vlm_desktop::app {

struct DesktopApp;

// ---- View keys of a system database.

// "artwork_cols": unsigned decimal with an optional "+", 5 when missing or
// unreadable, then held to 5..8.
unsigned parse_artwork_cols(const std::optional<std::string>& stored);

// Reads "media_view", "sort_order", "artwork_cols" and the two side-art
// folders of the current system database into the application.
void load_view_state(DesktopApp& app);

// The view of the system database just opened: its stored view keys, and
// the artwork folders found under the media root for `system_name` (kept
// with the stored names); an artwork view whose folder holds no picture
// falls back to the list; the recent plays of every system and the
// database's keep-backglass and keep-marquee choices.
void load_system_view(DesktopApp& app, std::string_view system_name);

// Writes "vl:last_system" (when a listed system is selected) and the view
// keys of the current database, then always "vl:last_game_id" (all kept
// in the databases, none in velmora.json). Failures are ignored.
void save_view_state(DesktopApp& app);

// ---- Media views.

// The media root: the configured media path (a relative one inside the
// program's folder) when it exists, else "Media" beside the program in
// whatever letter case it has there.
std::filesystem::path media_root_dir(const DesktopApp& app);

// The defaults with each slot switched on when
// `<base>/<system>/Images/<slot>` (any letter case at each step) holds an
// entry with a "png" extension in any letter case. An empty base gives the
// defaults.
SystemMediaConfig detect_artwork_folders(const std::filesystem::path& base, std::string_view system);

// The stored form: compact JSON with the ten keys in order.
std::string media_config_json(const SystemMediaConfig& config);
// Reads the stored form strictly (object with all ten keys, or an array of
// ten values); nothing for anything else.
std::optional<SystemMediaConfig> parse_media_config(std::string_view text);

// "media_config" of the current database; the defaults when there is no
// database or the value cannot be used.
SystemMediaConfig load_media_config(DesktopApp& app);
// Writes "media_config" and keeps the record in the application; nothing
// without a database.
void save_media_config(DesktopApp& app, const SystemMediaConfig& config);

// ---- The current system.

// Makes the database at `path` current: the list, genres, counts, view
// state, media views, recent history and the first game selected. A file
// that cannot be opened leaves everything as it was, with the reason in
// the status line.
void load_database(DesktopApp& app, std::filesystem::path path);
// The same, with the rows read on the list thread, so that a large system
// never holds up the frame: until they come the list is empty and says it
// is loading, then the first game is selected and the game count shows. A newer reload, or another system, drops that step. Without a
// thread the rows are read here.
void open_database_in_background(DesktopApp& app, std::filesystem::path path);

// The systems menus' selection step: when listed system `index` is not the
// current one, the current view state is stored, `index` becomes the
// selected system and its database is loaded. Nothing otherwise. A
// database that cannot be opened leaves the open system selected.
void make_system_current(DesktopApp& app, std::size_t index);

// Rebuilds the rows of the current view here, for the steps that act on
// the new rows at once (after a delete, a new game, the favourites view's
// first game). A fuzzy search still runs on the list thread, whose answer
// `poll_list_loader` takes on a later frame. What the frame asks for
// otherwise goes through `reload_game_list_in_background` (list_jobs.h).
void reload_game_list(DesktopApp& app);

// Runs the list query of the current database with the current filter
// (an error gives an empty list) and rebuilds the lower-cased names.
void refresh_game_rows(DesktopApp& app);

// Makes the listed system with this database current: `selected_system`
// follows it, then `load_database`; a database that cannot be opened leaves
// the open system selected.
void load_listed_database(DesktopApp& app, const std::filesystem::path& path);

// The compact JSON array of the system order.
std::string systems_order_json(const std::vector<std::string>& order);

// Stores the collapsed categories ("collapsed_categories", "[]" for none).
void save_collapsed_categories(const std::filesystem::path& program_dir, const std::set<std::string>& collapsed);

// Deletes system `index`: its database file with the write-ahead
// companions, its favourites, its place in the saved order and its rows in
// the cross-system lists; then a current system is re-established. The
// error is a text for the user.
// `remove_file` deletes one file (fs::remove by default; tests inject a
// failing one).
using FileRemover = std::function<bool(const std::filesystem::path&, std::error_code&)>;
vlm::Status delete_system(DesktopApp& app, std::size_t index, const FileRemover& remove_file = {});

// Deletes the systems of these database paths (taken when the user
// confirmed), highest list position first. Each is looked up again before
// its deletion, since every deletion rescans the list; a path no longer
// listed is left alone. The failures, one line each ("<name>: <error>"),
// go to the status line and the selection of systems is cleared.
void delete_systems(DesktopApp& app, const std::vector<std::string>& db_paths, const FileRemover& remove_file = {});

// ---- Selection.

// The game list's way to select a game: parked in `pending_select` while
// the editor is open (unless it is the selected game).
void select_game(DesktopApp& app, std::int64_t game_id);

// Picks row `index` of the all-systems search results; past the end
// changes nothing.
void set_selected_row(DesktopApp& app, std::size_t index);

// ---- Editing.

// Writes the edit form into every game of `selected_ids` (one transaction
// per game), updates the in-memory copies and ends the multi-edit. A game
// that refuses the write does not stop the others; the refusals are counted
// in the status line and returned, and the multi-edit stays open with its
// form so the user can try again (the written games take the same values).
vlm::Status save_multi_edit(DesktopApp& app);

}  // namespace vlm_desktop::app
