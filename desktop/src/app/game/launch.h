#pragma once
// Launching the chosen game through RocketLauncher, recording the play
// (the game's system database, the shared state database and the recent
// list in memory), and saving the editor's changes to the selected game.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "common/error.h"
#include "desktop/src/db/games.h"

namespace vlm_desktop::app {

struct DesktopApp;

// The first text when present, else the second, else nothing.
std::optional<std::string> launch_arg_or_default(const std::optional<std::string>& first,
                                                 const std::optional<std::string>& second);

// `cached` when present; otherwise the game read from the database at
// `db_path`, which must exist (it is never created). Nothing when the path
// is not UTF-8, the database does not open, or the game cannot be read.
std::optional<db::GameDetail> open_db_or_keep(const std::optional<db::GameDetail>& cached,
                                              const std::filesystem::path& db_path, std::int64_t game_id);

// Starts the chosen game: the selected entry of a global view, else of the
// all-systems search while it is on, else the selected game of the current
// system. Failures go to the status line; after a start the preview stops,
// the backglass is released as the system's options say, the play is
// recorded and the held RocketLauncher process is the new one.
void launch_game(DesktopApp& app);

// The play of a game of the current system, under its name.
void record_launched_game(DesktopApp& app, std::int64_t game_id);

// Records a play: in the game's system database (an existing one only),
// in the state database's history (its newest 500 kept) and at the front
// of `recent_history` (one entry per game, at most 50). Failures are
// dropped. `filename` gives the ROM name of a game of the current system.
void record_desktop_play(DesktopApp& app, std::int64_t game_id, std::string game_name, std::string system_name,
                         std::filesystem::path db_path, const std::optional<std::string>& filename);

// "YYYY-MM-DD HH:MM:SS" in UTC; a time before 1970 gives the epoch.
std::string utc_timestamp(std::chrono::system_clock::time_point now);

// Writes the editor's form into the selected game, on the games-write
// worker (games_write_job.h): the window draws meanwhile, and a database
// another program holds makes the worker wait, the status line saying so.
// A rename also renames the game for RocketLauncher (unless it has a name
// of its own there), in the same transaction; once written, the lists, the
// favourites and the RocketLauncherUI databases follow, the editor closes
// (unless more was typed meanwhile) and `after_saved` runs. A failure, now
// or when the write ends, keeps the editor open with what was typed and
// says why on the status line; one known before the write starts is also
// returned.
vlm::Status save_game_edits(DesktopApp& app, std::function<void(DesktopApp&)> after_saved = {});

}  // namespace vlm_desktop::app
