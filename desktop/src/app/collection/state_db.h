#pragma once
// The desktop's side of the shared state database `Databases/vlm_state.db`:
// one connection kept per program folder, its writes made by a thread of
// their own (the frame only queues them, and the writes waiting are made
// in one transaction, so one flush to disk serves them all), single state
// keys, and the global favourites held there and in each system
// database's `games.is_fav`.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "desktop/src/db/sqlite.h"

namespace vlm_desktop::db {
struct GameDetail;
}

namespace vlm_desktop::app {

struct DesktopApp;

// `<program_dir>/Databases/vlm_state.db`; none when the program's folder
// is unknown (empty). Builds the path only.
std::optional<std::filesystem::path> state_db_path(const std::filesystem::path& program_dir);

// Queues `write` for the kept connection of `program_dir`'s state
// database; the writer thread runs it in a transaction with the other
// writes waiting. A write with a `key` replaces a queued write of the same
// key (a value set again before it was written). False when there is no
// program folder (nothing is queued).
bool queue_state_write(const std::filesystem::path& program_dir, std::function<void(db::Connection&)> write,
                       std::string key = {});
// Waits up to `timeout` for every queued state write; whether all are made.
bool flush_state_writes(std::chrono::milliseconds timeout);
// Closes the kept connections (the last one to close takes the -wal and
// -shm files with it); a later read or write opens one again.
void close_state_connections();
// Told by the writer thread about its write of a system database's
// settings: `begins` before the transaction, `locked` once it holds the
// file's write lock (no other connection can commit until it ends), `ends`
// once it is over, committed or not (always, after `begins`). Between
// `begins` and `ends` the write lock is waited for a moment only; when it
// cannot be had so, `ends` comes at once and the write waits for the lock
// without the watch. Of the settings of one file written together, the
// newest one's watch is told.
struct SettingsWriteWatch {
    virtual ~SettingsWriteWatch() = default;
    virtual void begins() = 0;
    virtual void locked() = 0;
    virtual void ends(bool committed) = 0;
};
// Queues the setting `key` = `value` (its `app_state` row) of the system
// database at `db_path` for the same writer thread; the settings of one
// file waiting together are written in one transaction. A setting queued
// again before it was written replaces the waiting one. The file must
// exist: none is made. False when there is no path or key.
bool queue_system_setting(std::string db_path, std::string key, std::string value,
                          std::shared_ptr<SettingsWriteWatch> watch = nullptr);
// The value of the newest setting `key` of `db_path` queued or being
// written; none when none waits (the file then holds the latest).
std::optional<std::string> queued_system_setting(std::string_view db_path, std::string_view key);

// Queues the insertion or replacement of one key; false when there is no
// program folder (callers may ignore it).
bool write_state_value(const std::filesystem::path& program_dir, std::string_view key, std::string_view value);

// The display text of a path's file name: its stem (the name before the
// last dot, unless that dot is the first character), underscores shown as
// spaces; `fallback` when the path has no file name or ends in "..".
std::string file_stem_string(const std::filesystem::path& path, std::string_view fallback);

// Two database paths name the same file: compared component by component,
// "/" and "\" alike, repeated separators and "." ignored, a drive letter
// compared without regard to case.
bool same_db_path(std::string_view a, std::string_view b);

// Queues the addition or replacement (add) or removal of one `favorites`
// row. False when there is no program folder.
bool set_global_favorite(const std::filesystem::path& program_dir, std::int64_t game_id, std::string_view game_name,
                         std::string_view system_name, std::string_view db_path, bool add);

// After games of the database at `db_path` were deleted: their favourites
// leave the state database and the in-memory favourites and recent plays
// drop them (a selection index past the shortened list is cleared).
void forget_deleted_games(DesktopApp& app, std::span<const std::int64_t> ids, const std::string& db_path);

// Flips the favourite mark of the selected game (`detail`): the system
// database first, then the state database, then every in-memory copy.
void toggle_favorite(DesktopApp& app);
// The same for `game` of the system database at `db_path` (a game picked
// in an all-systems view or search).
void toggle_favorite_of(DesktopApp& app, const db::GameDetail& game, const std::string& db_path);

// Rebuilds `global_rows`: the games marked favourite in each listed
// system database (the mark both programs set), by system, then name.
void load_global_favorites(DesktopApp& app);

// Rebuilds `global_rows` for the Recent view: the ten newest plays of each
// listed system (from its own database, newest first), system by system,
// then the desktop's recent plays not listed yet; at most 50 rows.
void load_play_history(DesktopApp& app);

}  // namespace vlm_desktop::app
