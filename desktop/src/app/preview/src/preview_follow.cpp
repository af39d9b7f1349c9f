/*
 * Steps run against the shared DesktopApp state to keep the preview and backglass players in line
 * with the intro, open windows, imports, window focus and running games. While the intro plays it
 * uses the preview player itself, so its end stops that player and hands it to the selected game's
 * video through restart_preview, as the end of a game does. Pausing and muting compare the wanted
 * state with the player's and act only on a difference, which lets them run on every frame. The
 * backglass lookup is separate: it reads only the configuration and the monitor list, and returns
 * a position or the reason there is none.
 */
#include "desktop/src/app/preview/preview_follow.h"

#include <algorithm>
#include <variant>

#include <fmt/format.h>

#include "common/log.h"
#include "desktop/src/app/frame/frame.h"
#include "desktop/src/db/play_history.h"

namespace vlm_desktop::app {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kPreviewFollowTarget = "vlm_desktop";
constexpr std::string_view kAppTarget = "vlm_desktop::app";

// Releases do not count: a key let go during the intro must not skip it.
bool any_key_press(const ui::FrameInput& input) {
    return std::any_of(input.events().begin(), input.events().end(),
                       [](const ui::InputEvent& e) { return e.kind == ui::InputEvent::Kind::Key && e.pressed; });
}

// The intro's current picture over the whole window.
void draw_intro_picture(DesktopApp& app, ui::FrameGui& gui) {
    if (!app.preview_player) return;
    auto frame = app.preview_player->read_frame();
    if (!frame || frame->width == 0 || frame->height == 0) return;
    // Painted only after a successful upload, so a failed one draws nothing in this frame.
    if (gui.upload_texture("intro_frame", static_cast<int>(frame->width), static_cast<int>(frame->height),
                           frame->rgba))
        gui.paint_fullscreen_texture("intro_frame");
}

// The two flags are read first, so the lock is taken only when both are false. ImportDone counts
// as running too: a finished import whose status has not been reset yet still keeps a paused
// preview paused.
bool import_running(const DesktopApp& app) {
    if (app.is_importing_cached || app.import_scrape_phase) return true;
    db::ImportLock lock(*app.import_state);
    return std::holds_alternative<db::ImportRunning>(lock.status()) ||
           std::holds_alternative<db::ImportDone>(lock.status());
}

bool same_database(const fs::path& a, const fs::path& b) {
    // Compares the text only and never touches the disk: "Databases/./A.sqlite" equals
    // "Databases/A.sqlite", but a relative and an absolute path to one file count as different.
    return a.lexically_normal() == b.lexically_normal();
}

const char* role_name(config::DisplayRole role) {
    return role == config::DisplayRole::DMD ? "DMD" : "BackglassMarquee";
}

}  // namespace

// Returns true for every frame the intro takes, including the one that ends it; false means that
// no intro was playing.
bool intro_step(DesktopApp& app, ui::FrameInput& input, ui::FrameGui& gui, Clock::time_point now) {
    if (!app.intro_playing) return false;
    // Without a start time there is no guard. The comparison is strict, so a key pressed exactly
    // kIntroKeyGuard after the start already counts.
    const bool guarded = app.intro_started_at && now - *app.intro_started_at < kIntroKeyGuard;
    // Removed from the input itself, so whatever reads the same input after this step does not see
    // the presses either.
    if (guarded) input.remove_key_presses();
    // A close request ends the intro too: its question is drawn from the
    // next frame.
    bool ended = !app.preview_player || app.preview_player->finished() || input.close_requested();
    // The guard covers held keys and clicks as well as presses. keys_held() also catches a key
    // pressed during the guard and still down: its press was removed, but it ends the intro once
    // the guard is over.
    if (!ended && app.config.vlm_stop_intro_on_keypress && !guarded)
        ended = gui.keys_held() > 0 || any_key_press(input) || input.click_completed();
    if (!ended) {
        if (!gui.is_fullscreen()) gui.set_fullscreen(true);
        // Asks for the next frame in 40 ms, about 25 a second, so the intro moves on without any
        // user input.
        gui.request_repaint(ui::Millis(40));
        // A service, when set, replaces the drawing. If it returns false the intro ends in this
        // same frame, falling through to the clean-up below.
        if (app.services.intro_frame)
            ended = !app.services.intro_frame(app, gui);
        else
            draw_intro_picture(app, gui);
        if (!ended) return true;
    }
    if (app.preview_player) app.preview_player->stop();
    app.intro_playing = false;
    app.intro_started_at.reset();
    app.post_intro_keys_cleared = false;  // keys held through the intro wait for their release
    app.post_intro_guard = true;
    vlm::log::info(kPreviewFollowTarget, "[intro] fin — post_intro_keys_cleared=false, guard activo");
    // Back to the window as the program shows it: full screen in kiosk
    // mode, otherwise maximised again (leaving full screen alone would
    // bring back the size the window was made with).
    if (!app.config.kiosk_mode) {
        gui.set_fullscreen(false);
        gui.maximise_window();
    }
    // The player stopped above is used again here. With no video path selected it simply stays
    // stopped.
    restart_preview(app);
    gui.request_repaint(kRepaintNow);
    return true;
}

// Blocking pauses both players; resuming needs a frame that is not blocking and has no import
// running. An import alone never pauses a playing preview, it only holds back the resume.
void preview_pause_step(DesktopApp& app, ui::FrameGui& gui, bool blocking) {
    const std::uint64_t frame = gui.frame_number();
    if (blocking) {
        if (auto& player = app.preview_player) {
            // The check makes the pause and its log line happen once per blocking spell, while the
            // slot reset after it runs on every blocking frame.
            if (!player->paused()) {
                vlm::log::info(kPreviewFollowTarget,
                               fmt::format("[video-pause] frame={} any_blocking=true → pause() | "
                                           "show_import_databases={} show_mame_import={} show_es_import={} "
                                           "show_mdb_import={} show_folder_import={} is_importing_cached={}",
                                           frame, app.show_import_databases, app.show_mame_import,
                                           app.show_es_import, app.show_mdb_import, app.show_folder_import,
                                           app.is_importing_cached));
                player->pause();
            }
            player->reset_video_shared_slot();
        }
        if (auto& player = app.backglass_player) {
            if (!player->paused()) player->pause();
            player->reset_video_shared_slot();
        }
        return;
    }
    const bool importing = import_running(app);
    // Asks the sink first, so the long message is not formatted on each frame when Debug is off.
    if (const auto sink = vlm::log::sink(); sink && sink->enabled(vlm::log::Level::Debug, kPreviewFollowTarget))
        vlm::log::debug(kPreviewFollowTarget,
                        fmt::format("[video-pause] frame={} any_blocking=false import_running={} "
                                    "is_importing_cached={} import_scrape_phase={} show_import_databases={} "
                                    "show_mame_import={} show_es_import={} show_mdb_import={} show_folder_import={}",
                                    frame, importing, app.is_importing_cached, app.import_scrape_phase,
                                    app.show_import_databases, app.show_mame_import, app.show_es_import,
                                    app.show_mdb_import, app.show_folder_import));
    if (importing) {
        if (app.preview_player && app.preview_player->paused())
            vlm::log::debug(kPreviewFollowTarget, fmt::format("[video-pause] frame={} → keeping paused (import_running=true)", frame));
        return;
    }
    if (app.preview_player && app.preview_player->paused()) {
        vlm::log::info(kPreviewFollowTarget, fmt::format("[video-pause] frame={} → resume() (no import running)", frame));
        app.preview_player->resume();
    }
    if (app.backglass_player && app.backglass_player->paused()) app.backglass_player->resume();
}

// An empty result means "leave the mute as it is". With mute_on_minimize set, preview_audio is not
// consulted: an active window gives false and an inactive one true. Without it, only preview_audio
// decides, even while a game runs.
std::optional<bool> wanted_mute(const config::AppConfig& config, bool game_running, bool window_active) {
    if (!config.mute_on_minimize) return !config.preview_audio;
    if (game_running) return std::nullopt;
    return !window_active;
}

void mute_step(DesktopApp& app, bool window_active) {
    if (!app.preview_player) return;
    const auto wanted = wanted_mute(app.config, app.game_running, window_active);
    if (wanted && app.preview_player->muted() != *wanted) app.preview_player->set_muted(*wanted);
}

// The output size is set before load, so the new playback starts with it. Does nothing without a
// path or a player.
void restart_preview(DesktopApp& app) {
    if (!app.preview_video_path || !app.preview_player) return;
    app.preview_player->set_video_output_size(app.preview_video_size.first, app.preview_video_size.second);
    app.preview_player->load(*app.preview_video_path, app.config.preview_audio);
}

// Called repeatedly while a game runs, and returns early until the process has ended. With no
// process held, the game counts as ended on the first call.
void game_end_step(DesktopApp& app, Clock::time_point now) {
    if (!app.game_running) return;
    if (app.launched_process) {
        if (!app.launched_process->try_wait()) return;
        app.launched_process.reset();
    }
    app.game_running = false;
    // All three values are taken and cleared before they are checked, so an incomplete session
    // leaves nothing behind for the next game.
    const auto started = std::exchange(app.launch_started_at, std::nullopt);
    const auto game = std::exchange(app.launched_game_id, std::nullopt);
    const auto path = std::exchange(app.launched_db_path, std::nullopt);
    if (started && game && path) {
        // A start later than now counts as zero time instead of a negative one.
        const auto elapsed = now > *started ? now - *started : Clock::duration::zero();
        // Empty when the session is too short to credit: 500 ms gives nothing, while 59 s and 119
        // s give 1 minute and 120 s gives 2.
        if (const auto minutes = credited_minutes(elapsed)) {
            vlm::log::info(kAppTarget, fmt::format("[session] game_id={} secs={} mins_acreditados={}", *game,
                                                   std::chrono::duration_cast<std::chrono::seconds>(elapsed).count(),
                                                   *minutes));
            // The current database is written through its open connection; another one is opened
            // by path just for this update.
            if (same_database(*path, app.current_db_path)) {
                if (app.db && app.db->is_open()) (void)db::add_play_minutes(*app.db, *game, *minutes);
            } else if (auto other = open_existing_system_db(*path)) {
                // A database that is gone is not created again for its minutes.
                (void)db::add_play_minutes(*other, *game, *minutes);
            }
        }
    }
    restart_preview(app);
}

// Picks the first qualifying display slot, then finds its monitor by number. On failure miss, if
// given, receives the missing monitor's number, or its default value when no slot qualifies; on
// success it is not written.
std::optional<BackglassPlacement> backglass_placement(const config::AppConfig& config,
                                                      const std::vector<MonitorInfo>& monitors, BackglassMiss* miss) {
    vlm::log::debug(kPreviewFollowTarget, fmt::format("[b2s] Buscando pantalla BackglassMarquee. Principal={}",
                                         config.desktop_principal));
    std::optional<int> chosen;
    // Slots count from 1 and the array from 0. The loop does not stop at a match, so all three
    // displays reach the log.
    for (int slot = 1; slot <= 3; ++slot) {
        const auto& d = config.desktop_displays[static_cast<std::size_t>(slot - 1)];
        vlm::log::debug(kPreviewFollowTarget, fmt::format("[b2s]   Display{}: enabled={}, role={}, monitor={}", slot, d.enabled,
                                             role_name(d.role), d.monitor));
        // Monitor 0 and the principal slot never qualify. With principal 1 and slots 1 and 2 both
        // enabled for the backglass, slot 2 is chosen.
        if (!chosen && d.enabled && d.role == config::DisplayRole::BackglassMarquee && d.monitor != 0 &&
            slot != config.desktop_principal)
            chosen = slot;
    }
    if (!chosen) {
        if (miss) *miss = {};
        return std::nullopt;
    }
    const std::uint32_t number = config.desktop_displays[static_cast<std::size_t>(*chosen - 1)].monitor;
    const auto it = std::find_if(monitors.begin(), monitors.end(),
                                 [&](const MonitorInfo& m) { return m.number == number; });
    if (it == monitors.end()) {
        // Never a guessed position: a full-screen window there could cover
        // the main screen.
        if (miss) *miss = {number};
        return std::nullopt;
    }
    return BackglassPlacement{*chosen, number, it->x, it->y, it->width, it->height};
}

}  // namespace vlm_desktop::app
