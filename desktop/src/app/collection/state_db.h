#pragma once
// The desktop's side of the shared state database `Databases/vlm_state.db`:
// a fresh connection per operation with the schema brought up to date,
// single state keys, and the global favourites held there and in each
// system database's `games.is_fav`.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "desktop/src/db/sqlite.h"

namespace vlm_desktop::app {

struct DesktopApp;

// `<program_dir>/Databases/vlm_state.db`; none when the program's folder
// is unknown (empty). Builds the path only.
std::optional<std::filesystem::path> state_db_path(const std::filesystem::path& program_dir);

// Opens the state database (creating its folder and file when missing),
// sets the 5 s busy wait and brings the schema up to date. Nothing when
// there is no path or the open fails; a failing schema step is dropped and
// the connection still returned.
std::optional<db::Connection> open_state_db(const std::filesystem::path& program_dir);

// One state key; nothing when absent or on any failure.
std::optional<std::string> read_state_value(const std::filesystem::path& program_dir, std::string_view key);
// Inserts or replaces one key; false on failure (callers may ignore it).
bool write_state_value(const std::filesystem::path& program_dir, std::string_view key, std::string_view value);

// The display text of a path's file name: its stem (the name before the
// last dot, unless that dot is the first character), underscores shown as
// spaces; `fallback` when the path has no file name or ends in "..".
std::string file_stem_string(const std::filesystem::path& path, std::string_view fallback);

// Two database paths name the same file: compared component by component,
// "/" and "\" alike, repeated separators and "." ignored, a drive letter
// compared without regard to case.
bool same_db_path(std::string_view a, std::string_view b);

// Adds or replaces (add) or removes one `favorites` row. False when the
// state database could not be opened or the statement failed.
bool set_global_favorite(const std::filesystem::path& program_dir, std::int64_t game_id, std::string_view game_name,
                         std::string_view system_name, std::string_view db_path, bool add);

// After games of the database at `db_path` were deleted: their favourites
// leave the state database and the in-memory favourites and recent plays
// drop them (a selection index past the shortened list is cleared).
void forget_deleted_games(DesktopApp& app, std::span<const std::int64_t> ids, const std::string& db_path);

// Flips the favourite mark of the selected game (`detail`): the system
// database first, then the state database, then every in-memory copy.
void toggle_favorite(DesktopApp& app);

// Rebuilds `global_rows` from the `favorites` table, skipping favourites
// whose database file is gone.
void load_global_favorites(DesktopApp& app);

// Rebuilds `global_rows` for the Recent view: the ten newest plays of each
// listed system (from its own database, newest first), system by system,
// then the desktop's recent plays not listed yet; at most 50 rows.
void load_play_history(DesktopApp& app);

}  // namespace vlm_desktop::app
