// Game launch through RocketLauncher and the game's end.
#include "vizodu/src/main/launch/launch.h"

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <utility>

#include "common/log.h"
#include "vizodu/src/main/frame/attract.h"
#include "vizodu/src/main/backglass/backglass.h"
#include "vizodu/src/main/wheel/navigation.h"
#include "vizodu/src/main/themes/theme_context.h"

namespace vlm_vizodu {

namespace fs = std::filesystem;
using vlm::log::debug;
using vlm::log::info;
using vlm::log::warn;

namespace {

constexpr std::string_view kUser = "vlm_user";
// Marks an error text whose remainder is the launcher's path. launch_error_shown swaps the marker
// for a phrase in the player's language.
constexpr std::string_view kNotFoundPrefix = "RL_NOT_FOUND:";

// The system database the launched game belongs to: the open one of the
// current system, else the listed system's.
std::optional<fs::path> game_db_path(const App& app, const std::string& system) {
    // Both conditions matter: a system can be the current one without an open database, and then
    // the list below is asked.
    if (system == app.current_system && app.current_db) return app.current_db->path();
    if (const auto* entry = find_system(app, system)) return entry->db_path;
    // An unlisted system does not stop the launch. The play is then recorded with id 0 and earns
    // no minutes.
    return std::nullopt;
}

void set_preview_paused(App& app, bool paused) {
    if (!app.video || !app.video->player) return;
    if (paused) app.video->player->pause();
    else app.video->player->resume();
}

// The per-system backglass options of the game's system, applied as the
// game starts.
void apply_system_options(App& app, const std::string& system) {
    // Both stay empty when the system is not listed, its database does not open or the row is
    // missing. system_option_on reads empty as on, so in each of those cases the backglass is
    // kept.
    std::optional<std::string> keep_b2s, keep_marquee;
    if (const auto* entry = find_system(app, system)) {
        // The handle lives only in this block, so it is closed before the launch submits its own
        // write to the same file.
        if (auto db = GameDb::open_read_only(entry->db_path, system)) {
            keep_b2s = db->get_system_state("b2s_keep_backglass");
            keep_marquee = db->get_system_state("marquee_keep");
        }
    }
    if (!system_option_on(keep_b2s)) {
        warn(kUser, "[backglass] b2s_keep=false — destruyendo proceso B2S al lanzar", {{"sistema", system}});
        kill_b2s_process(app);
    }
    if (!system_option_on(keep_marquee)) {
        warn(kUser, "[backglass] marquee_keep=false — destruyendo video/marquee al lanzar", {{"sistema", system}});
        app.backglass_video.reset();
        // The path goes with the video, or it would name one that is no longer held.
        app.backglass_video_path.reset();
    }
}

// Hands the write to write_game_db, which may run it on another thread after the launch has
// returned. The lambdas therefore hold copies of the id, names and path, not references.
void record_system_history(App& app, const fs::path& path, const std::string& system, const std::string& game,
                           std::int64_t id) {
    write_game_db(
        app, "[launch] play_history " + system, path, system,
        [id, game](GameDb& db) { return db.record_play_history(id, game); },
        [path, system, game, id](App&, bool opened, const vlm_core::database::WriteOutcome& outcome) {
            // Success is asked first; `opened` then tells a file that could not be opened from a
            // write that was refused.
            if (outcome.written)
                debug(kLogTarget, "play_history escrito en BD de Velmora",
                      {{"system", system}, {"game", game}, {"game_id", id}});
            else if (!opened)
                warn(kLogTarget, "No se pudo abrir BD de Velmora en RW para historial",
                     {{"error", outcome.error.chain()}, {"path", path.string()}});
            else
                warn(kLogTarget, "record_play_history en BD de Velmora falló",
                     {{"error", outcome.error.chain()}, {"system", system}, {"game", game}});
        });
}

// A launch is user input: the attract mode ends and the wheel it turned
// stops where it stands.
void end_attract_mode(App& app) {
    // The flag is read before stop_attract ends the mode it belongs to. A wheel that is not in a
    // burst is left alone.
    if (app.burst_running && app.wheel) app.wheel->halt();
    stop_attract(app);
}

bool overlay_open(const App& app) {
    return app.settings_open || app.about_open || app.system_picker_open || app.letter_picker_open ||
           app.sidebar_open || app.exit_confirm_open || app.vkb_open;
}

}  // namespace

// Any play of at least a second earns a minute, and after that only full minutes count: 0 s gives
// nothing, 59 s and 119 s give 1, 120 s gives 2.
std::optional<std::uint32_t> credited_minutes(std::uint64_t secs) {
    if (secs == 0) return std::nullopt;
    // The upper limit is applied before the cast, so a huge span such as 2^40 s stops at
    // UINT32_MAX instead of wrapping to a small number.
    return static_cast<std::uint32_t>(std::max<std::uint64_t>(1, std::min<std::uint64_t>(secs / 60, UINT32_MAX)));
}

std::uint64_t whole_seconds(Clock::time_point start, Clock::time_point now) {
    // A negative span cast to unsigned would become an enormous play time, so a `now` before the
    // start counts as 0.
    if (now <= start) return 0;
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::seconds>(now - start).count());
}

// Only the exact text "0" turns an option off. A missing row, "false" and "00" all leave it on.
bool system_option_on(const std::optional<std::string>& value) { return !value || *value != "0"; }

// In English, "RL_NOT_FOUND:/x/RocketLauncher.exe" becomes "RocketLauncher not found
// /x/RocketLauncher.exe". A text without the marker is shown as it came, untranslated.
std::string launch_error_shown(std::string_view error, const VizoduTexts& texts) {
    if (error.starts_with(kNotFoundPrefix))
        return std::string(texts.launcher_missing) + " " + std::string(error.substr(kNotFoundPrefix.size()));
    return std::string(error);
}

bool keeps_on_top(const App& app) { return app.fullscreen; }

void set_window_topmost(SDL_Window* window, bool topmost) {
    if (!window) return;
    SDL_SetWindowAlwaysOnTop(window, topmost ? SDL_TRUE : SDL_FALSE);
    warn(kLogTarget, "[focus] set_window_topmost", {{"topmost", topmost}});
}

// Returns true once the child has ended and false if it outlasts the whole limit. With a limit of
// 5 s it gets 3 s after SIGTERM and 2 s after SIGKILL.
bool end_child(vlm::Process& child, std::chrono::milliseconds limit) {
    if (child.try_wait()) return true;
    // Most of the time for a polite end, the rest after SIGKILL.
    const auto polite = limit * 3 / 5;
    child.signal(SIGTERM);
    if (child.wait_for(polite)) return true;
    child.kill();
    return child.wait_for(limit - polite).has_value();
}

void launch_wheel_game(App& app, const std::string& system, const std::string& game, const std::string& rom,
                       const WheelItem& item) {
    // One game at a time: a second launch is dropped before it touches the preview, the window or
    // the history.
    if (app.game_running) return;
    // The entry's own id in its own system's database: a name lookup could
    // pick another game of the same name.
    const auto db_path = game_db_path(app, system);
    // Id 0 stands for a game without a known database; the system history below is skipped for it.
    const std::int64_t game_id = db_path ? item.id : 0;
    const std::string db_text = db_path ? db_path->string() : std::string();

    // The preview stops and the window leaves the top band before the process starts, so that the
    // game can come to the front. A failed launch has to undo both.
    set_preview_paused(app, true);
    if (app.window) set_window_topmost(app.window.get(), false);

    auto child = vlm_core::launcher::launch_rocketlauncher(app.launcher, system, rom);
    if (!child) {
        const std::string error = child.error().chain();
        warn(kLogTarget, "Error al lanzar RocketLauncher",
             {{"error", error}, {"system", system}, {"game", game}, {"rom", rom}});
        const std::string shown = launch_error_shown(error, app.texts ? *app.texts : texts_for(0));
        app.launch_error = shown;
        warn(kUser, "Error al lanzar juego", {{"error", shown}});
        set_preview_paused(app, false);
        // Back into the band the window left for the game.
        if (app.window && keeps_on_top(app)) set_window_topmost(app.window.get(), true);
        return;
    }

    info(kLogTarget, "RocketLauncher lanzado", {{"system", system}, {"game", game}, {"rom", rom}});
    warn(kUser, "Juego lanzado", {{"sistema", system}, {"juego", game}});
    // A handle still held here belongs to an earlier launcher. It is let go before the new child
    // takes its place.
    if (app.rocketlauncher_child) app.rocketlauncher_child->detach();
    app.rocketlauncher_child = std::move(*child);
    app.game_running = true;

    // Comes after the launch has succeeded, so a failed one leaves the backglass as it was.
    apply_system_options(app, system);

    // credit_play_minutes later takes these three together; if one is empty, no minutes are
    // credited.
    app.game_started_at = Clock::now();
    app.running_game_id = game_id;
    app.running_game_db = db_path;

    if (app.state_db) {
        // Written directly on this thread, not through write_game_db, and also for id 0. A failure
        // is only logged, since the game is already running.
        if (auto done = app.state_db->record_play(game_id, game, rom, system, db_text); !done)
            warn(kLogTarget, "state_db.record_play falló", {{"error", done.error().chain()}});
    }
    if (game_id != 0 && db_path) record_system_history(app, *db_path, system, game, game_id);

    end_attract_mode(app);
}

std::optional<std::uint32_t> credit_play_minutes(App& app, Clock::time_point now, CreditMoment moment) {
    // All three are emptied before any check, so a play is credited at most once: when the game's
    // end has taken them, a later call at the exit finds nothing.
    auto started = std::exchange(app.game_started_at, std::nullopt);
    auto id = std::exchange(app.running_game_id, std::nullopt);
    auto path = std::exchange(app.running_game_db, std::nullopt);
    if (!started || !id || !path) return std::nullopt;
    const auto secs = whole_seconds(*started, now);
    const auto mins = credited_minutes(secs);
    if (!mins) return std::nullopt;
    const bool at_exit = moment == CreditMoment::Exit;
    info(kLogTarget, at_exit ? "[session] play_minutes al cerrar" : "[session] play_minutes",
         {{"game_id", *id}, {"secs", secs}, {"mins_acreditados", *mins}});
    // The log says the minutes were credited once they are in the file.
    write_game_db(
        app, "[session] play_minutes", *path, "",
        [id = *id, mins = *mins](GameDb& db) { return db.add_play_minutes(id, mins); },
        [path = *path, mins = *mins, at_exit](App&, bool opened, const vlm_core::database::WriteOutcome& outcome) {
            // At the exit the follow-up adds no line of its own; a failed write is still logged by
            // follow().
            if (at_exit) return;
            if (outcome.written)
                warn(kUser, "[sesión] tiempo acreditado", {{"minutos", mins}});
            else if (!opened)
                warn(kLogTarget, "[session] no se pudo abrir BD en RW para add_play_minutes",
                     {{"error", outcome.error.chain()}, {"path", path.string()}});
            else
                warn(kLogTarget, "[session] add_play_minutes falló", {{"error", outcome.error.chain()}});
        });
    // These are the minutes handed over for writing. With a writer thread they may not be in the
    // file yet.
    return mins;
}

void poll_game_end(App& app, Clock::time_point now) {
    if (!app.game_running) return;
    // try_wait only looks and does not block, so this can be called from the event loop. Without a
    // child the flag alone counts as an ended game.
    if (app.rocketlauncher_child && !app.rocketlauncher_child->try_wait()) return;  // still running

    app.rocketlauncher_child.reset();
    app.game_running = false;
    warn(kLogTarget, "[rl] RocketLauncher terminó — recuperando foco y reanudando video");
    warn(kUser, "Juego terminado");

    (void)credit_play_minutes(app, now, CreditMoment::GameEnd);

    // Keys still held from the game (its exit key) wait for their release.
    arm_launch_guard(app);
    app.letter_jump_done = false;
    reclaim_focus(app);
    // A window that is not active, or one covered by a menu, keeps its preview paused.
    if (app.event_loop_active && !overlay_open(app)) set_preview_paused(app, false);
    // The end is treated like a move on the wheel, so the media of the selection are applied again
    // although it has not changed.
    after_navigation(app);
}

}  // namespace vlm_vizodu
