#pragma once
// Handing the cabinet over to a game and taking it back: the launch
// through RocketLauncher with its play records, the per-frame watch for the
// game's end with the minutes played, and the main window's place in the
// always-on-top band meanwhile. Main thread only. The launch itself,
// launch_wheel_game, is declared with the navigation that calls it.
#include <SDL.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "common/process.h"
#include "vizodu/src/main/shell/app.h"

namespace vlm_vizodu {

// Minutes credited for whole seconds played: none for 0 seconds, otherwise
// seconds / 60 but at least 1.
std::optional<std::uint32_t> credited_minutes(std::uint64_t secs);
// Whole seconds from `start` to `now`; 0 when `now` lies before `start`.
std::uint64_t whole_seconds(Clock::time_point start, Clock::time_point now);

// When the minutes of the game that ran are credited: when its launcher
// ends (logged for the user, failures reported) or at the cabinet's exit
// (failures ignored).
enum class CreditMoment { GameEnd, Exit };
// Credits the running game's minutes (from `app.game_started_at` to `now`)
// to its row in its system's database. The running game's record is taken
// either way, so a game is credited once. Returns the minutes credited,
// none when no game ran or it ran no second.
std::optional<std::uint32_t> credit_play_minutes(App& app, Clock::time_point now, CreditMoment moment);

// A per-system option read from the system database's app_state: only a
// value of exactly "0" turns it off; any other value, or none, keeps it on.
bool system_option_on(const std::optional<std::string>& value);

// The text shown when the launch failed: the language's "RocketLauncher not
// found" and the missing program's path for a missing launcher, else the
// error as it is.
std::string launch_error_shown(std::string_view error, const VizoduTexts& texts);

// Whether a refused write is told to the player on screen: it kept
// something the player did (a favourite, a play, a choice in the menus).
// The cabinet's own reminders of where the wheel stood (written on every
// change of system) are only logged.
bool write_failure_is_told(std::string_view what);
// The notice of a failed write in `texts`, by what made it fail.
std::string_view write_failure_text(const VizoduTexts& texts, const vlm::Error& error);

// The game-end watch the tick runs while no intro plays: when the launched
// game's RocketLauncher has ended, its minutes are credited, the launch
// guard is armed again with the keys held now, the focus comes back, the
// preview resumes unless the window lacks the focus or an overlay is open,
// and the selection's media is applied again. Never blocks.
void poll_game_end(App& app, Clock::time_point now);

// The cabinet's database writes. With a writer (AppServices::writer) a
// write runs on the writer's thread and `then` runs on the main thread
// when the write has come to an end (collect_writes); without one both
// run at once. A write that did not happen is logged, and the first one of
// a session is said on screen in the player's language.
using WriteFollowUp = std::function<void(App&, const vlm_core::database::WriteOutcome&)>;
void submit_write(App& app, std::string what, std::function<vlm::Status()> write, WriteFollowUp then = {});
// A write through a read-write handle of a game database opened for it;
// `then` learns whether the handle could be opened.
using GameDbWrite = std::function<vlm::Status(GameDb&)>;
using GameDbFollowUp = std::function<void(App&, bool opened, const vlm_core::database::WriteOutcome&)>;
void write_game_db(App& app, std::string what, std::filesystem::path db, std::string system, GameDbWrite write,
                   GameDbFollowUp then = {});
// Once a frame: the follow-ups of the writes that came to an end.
void collect_writes(App& app);
// At the exit, after the last write: the writer finishes (a write still
// waiting for a busy database gets one more try) and the follow-ups run.
void finish_writes(App& app);

// Puts a window into or out of the always-on-top band.
void set_window_topmost(SDL_Window* window, bool topmost);
// The cabinet keeps its main window on top (full screen).
bool keeps_on_top(const App& app);

// Ends a child within `limit`: SIGTERM, then SIGKILL for the last part of
// the time. True when the child ended and was reaped; false leaves it
// running (the caller detaches it).
bool end_child(vlm::Process& child, std::chrono::milliseconds limit);

}  // namespace vlm_vizodu
