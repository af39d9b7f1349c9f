#include "vizodu/src/main/frame/frame_tick.h"

#include <algorithm>
#include <cmath>

#include "common/log.h"
#include "vizodu/core/keys_sdl.h"
#include "vizodu/renderer/ripple.h"
#include "vizodu/src/main/frame/asset_arrivals.h"
#include "vizodu/src/main/frame/attract.h"
#include "vizodu/src/main/backglass/backglass.h"
#include "vizodu/src/main/wheel/keyboard.h"
#include "vizodu/src/main/launch/launch.h"
#include "vizodu/src/main/wheel/list_results.h"
#include "vizodu/src/main/wheel/list_watch.h"
#include "vizodu/src/main/wheel/navigation.h"
#include "vizodu/src/main/themes/theme_context.h"

namespace vlm_vizodu {

using vlm::log::debug;
using vlm::log::warn;

namespace {

std::uint64_t elapsed_ms_since(const std::optional<Clock::time_point>& start, Clock::time_point now) {
    if (!start || now <= *start) return 0;
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(now - *start).count());
}

// The menus that hold attract mode and the theme's clock.
bool overlay_shown(const App& app) {
    return app.settings_open || app.about_open || app.system_picker_open || app.letter_picker_open ||
           app.sidebar_open;
}

void drain_pad_reports(App& app) {
    for (auto& reports : app.pad_reports)
        if (reports)
            while (reports->try_recv()) {
            }
}

void rebuild_video_layer_when_due(App& app) {
    if (app.last_resize_at <= -999.0f || app.elapsed_secs - app.last_resize_at < 0.2f) return;
    app.last_resize_at = -9999.0f;
    if (app.theme) app.theme->build_video_layer();
}

void keyboard_stage(App& app, float dt) {
    const float target = app.vkb_open ? 1.0f : 0.0f;
    app.keyboard_alpha += std::min(9.0f * dt, 1.0f) * (target - app.keyboard_alpha);
}

void special_art_stage(App& app, float dt) {
    if (!app.special_art) return;
    for (auto& s : *app.special_art)
        if (s.def.active) vlm_theme::advance_special_art(s, dt);
}

}  // namespace

bool intro_stage(App& app, Clock::time_point now) {
    if (!app.intro_playing) return true;
    const std::uint64_t elapsed_ms = elapsed_ms_since(app.intro_started_at, now);
    bool finished = false;
    if (!app.video || !app.video->player) {
        warn(kLogTarget, "[intro] WARN player destruido externamente (vm.player=None) — terminando intro",
             {{"elapsed_ms", elapsed_ms}});
        finished = true;
    } else {
        finished = app.video->player->finished();
    }
    // Keys open two seconds in; one pressed earlier skips the intro then.
    const bool past = app.intro_started_at && elapsed_ms >= 2000;
    if (past && app.input_locked) {
        warn(kLogTarget, "[intro] 1s transcurrido — desbloqueando input para skip");
        app.input_locked = false;
    }
    const bool key_skip = past && app.config.vlm_stop_intro_on_keypress && app.intro_skip_requested;
    if (!key_skip && !finished) return false;

    warn(kLogTarget, "[intro] terminado",
         {{"finished", finished}, {"key_skip", key_skip}, {"elapsed_ms", elapsed_ms_since(app.intro_started_at, now)}});
    warn(kLogTarget, "[intro] Video de introducción terminado", {{"salteo", key_skip}});
    if (app.video && app.video->player) {
        app.video->player->stop();
        app.video->player.reset();
    }
    app.intro_playing = false;
    app.intro_skip_requested = false;
    app.intro_started_at.reset();
    if (auto id = std::exchange(app.intro_texture, std::nullopt); id && app.renderer) app.renderer->free_texture(*id);
    // A key still held from the skip must not act on the wheel: input
    // opens after the next frame is on screen.
    app.input_locked = true;
    app.intro_unlock_pending = true;
    ++app.guard_generation;
    if (!app.main_menu_context()) {
        if (app.video) app.video->reset_to_system_video();
    } else {
        after_navigation(app);
    }
    return false;
}

void log_texture_census(const App& app) {
    std::uint64_t count = 0, allocated = 0, pool = 0;
    if (app.renderer) {
        const auto& store = app.renderer->textures();
        count = store.live_count();
        allocated = store.next_id() > 0 ? store.next_id() - 1 : 0;
        pool = store.pooled_count();
    }
    warn(kLogTarget, "[diag] conteo texturas GPU",
         {{"frame", app.frame_count},
          {"tex_count", count},
          {"tex_allocated", allocated},
          {"tex_pool", pool},
          {"sidebar_cache", app.sidebar_text_cache.size()},
          {"text_cache", app.settings_text_cache.size()},
          {"vkb_cache", app.keyboard_label_cache.size()},
          {"video_spawns", app.video ? app.video->video_spawns : 0u}});
}

void refresh_controls_profile(App& app) {
    if (app.current_system == app.profile_system) return;
    app.profile_system = app.current_system;
    const auto profile = vlm_joystick::types::resolve_active_profile(app.controls, app.profile_system);
    app.profile_keys = profile_keys_of(profile);
    for (std::size_t pad = 0; pad < 4; ++pad) {
        PadSetup setup = vlm_joystick::types::build_pad_bindings(pad, profile);
        // A full or closed channel drops the message: the worker keeps its
        // bindings until the next change.
        if (app.pad_setup_senders[pad]) (void)app.pad_setup_senders[pad]->try_send(std::move(setup));
    }
    debug(kLogTarget, "[controls] perfil activo actualizado", {{"system", app.profile_system}});
}

void no_databases_pad_actions(App& app, const std::vector<vlm_core::keys::NavEvent>& events) {
    using vlm_core::keys::NavKind;
    for (const auto& e : events) {
        if (e.kind == NavKind::WheelSelect) {
            // The cabinet ends once the desktop program runs; a failed
            // start is logged and the cabinet stays.
            start_desktop_program(app);
        } else if (e.kind == NavKind::WheelBack) {
            app.exit_requested = true;
        }
    }
}

void sidebar_stage(App& app, float dt) {
    app.overlay_clock += dt;
    const float target = app.sidebar_open ? 0.0f : -1.0f;
    app.sidebar_slide += std::min(12.0f * dt, 1.0f) * (target - app.sidebar_slide);
    if (app.sidebar_open || app.sidebar_slide >= -0.999f) return;
    auto& t = app.menu_textures;
    for (auto* slot : {&t.panel, &t.header, &t.line, &t.row, &t.row_selected, &t.title})
        if (auto id = std::exchange(*slot, std::nullopt); id && app.renderer) app.renderer->free_texture(*id);
    const auto cached = app.sidebar_text_cache.take_all();
    if (app.renderer)
        for (auto id : cached) app.renderer->free_texture(id);
    if (!cached.empty()) debug(kLogTarget, "[sidebar] text cache liberado al cerrar", {{"released", cached.size()}});
}

void selection_stage(App& app, std::uint64_t selected_before) {
    if (!app.wheel) return;
    auto& w = *app.wheel;
    if (w.selected != selected_before && (std::fabs(w.velocity) > 0.05f || w.hold != 0.0f)) {
        prefetch_wheel(app, w.selected, true);
        if (app.attract_nav_active && app.audio) app.audio->play_ui_sound(UiSound::WheelClick);
        if (app.config.cabinet_virtual_pinball && app.transition) {
            app.transition.reset();
            app.snapshot_taken = false;
        }
    }
    if (app.game_running) return;
    // A list opened from a wheel keeps its way back while the player moves
    // in it: the lists of several systems and a search's results.
    if (w.settled && !app.global_search_mode && !app.wheel_filter.name_like) app.saved_wheel_context.reset();
    // At rest the screen follows the selected entry: also when a new list
    // (a search result) put another entry under the same index.
    if ((w.settled || !w.moving) && selected_entry_key(app) != app.navigated_key) after_navigation(app);
}

bool screen_at_rest(const App& app) {
    if (app.intro_playing || app.transition || app.game_running) return false;
    if (app.pending_list_job != 0 || app.pending_search_rx || app.pending_theme_rx || app.pending_context_theme_rx)
        return false;
    constexpr float kNear = 0.002f;
    if (std::fabs(app.sidebar_slide - (app.sidebar_open ? 0.0f : -1.0f)) > kNear) return false;
    if (std::fabs(app.keyboard_alpha - (app.vkb_open ? 1.0f : 0.0f)) > kNear) return false;
    if (app.wheel && (app.wheel->moving || app.wheel->hold != 0.0f || std::fabs(app.wheel->velocity) > 0.05f))
        return false;
    if (app.asset_loader && app.asset_loader->pending_count() > 0) return false;
    if (app.theme && app.theme->swf_build_handle) return false;
    return true;
}

void report_screen_at_rest(App& app) {
    if (!screen_at_rest(app)) {
        app.rest_reported = false;
        return;
    }
    if (app.rest_reported) return;
    app.rest_reported = true;
    warn(kLogTarget, "[frame] en reposo", {{"frame", app.frame_count}});
}

void transition_stage(App& app, float dt) {
    if (!app.transition) {
        app.frame_stats.transition_progress = 1.0f;
        return;
    }
    app.transition->advance(dt);
    app.frame_stats.transition_kind = static_cast<std::uint32_t>(app.transition->kind);
    app.frame_stats.transition_progress = app.transition->progress;
    if (app.transition->progress >= 1.0f) {
        app.transition.reset();
        app.frame_stats.transition_progress = 1.0f;
        debug("vlm_renderer::transition", "[transition] completada");
    }
}

void run_tick(App& app, float dt, Clock::time_point now, const TickObserver& observer) {
    const auto stage = [&](TickStage s) {
        if (observer) observer(s);
    };
    stage(TickStage::SwfPlayers);
    if (app.theme && app.theme->poll_pending_swf())
        warn(kLogTarget, "[update] poll_pending_swf: players SWF instalados en el theme");
    stage(TickStage::BackglassVideo);
    backglass_video_stage(app);
    stage(TickStage::ListLaunch);
    launch_pending_list_job(app);
    stage(TickStage::ListResult);
    poll_list_result(app);
    complete_wheel_list(app, false);
    watch_list_changes(app, now);
    stage(TickStage::FrameCounter);
    if (++app.frame_count % 600 == 0) log_texture_census(app);
    // The intro's first frame is its black whatever has arrived (its
    // decoding starts once that frame is out): the theme and the pictures
    // that came meanwhile are taken in by the frames after it, not before
    // the window's first present.
    const bool intro_black = app.intro_playing && app.intro_to_decode.has_value();
    stage(TickStage::ThemeReply);
    if (!intro_black) poll_pending_theme(app);
    stage(TickStage::AssetArrivals);
    if (!intro_black) process_asset_arrivals(app);
    stage(TickStage::IntroOrGame);
    collect_writes(app);
    if (app.intro_playing) {
        // Nothing after this stage runs during the intro, nor on the frame
        // on which it ends.
        intro_stage(app, now);
        return;
    }
    if (app.game_running) poll_game_end(app, now);

    stage(TickStage::ControlsProfile);
    refresh_controls_profile(app);
    stage(TickStage::PadReports);
    // The workers' reports are not looked at: emptying keeps them flowing.
    drain_pad_reports(app);
    stage(TickStage::VideoLayer);
    rebuild_video_layer_when_due(app);
    stage(TickStage::NoDatabasesPads);
    if (app.gamepad_nav) {
        // With databases the wheel's pads go through their workers; the
        // navigation events are drained so none pile up.
        auto events = vlm_core::keys::poll_gamepad_nav(*app.gamepad_nav);
        if (app.no_systems) no_databases_pad_actions(app, events);
    }
    stage(TickStage::WheelMotion);
    const std::uint64_t selected_before = app.wheel ? app.wheel->selected : 0;
    if (app.wheel) app.wheel->update(dt);
    stage(TickStage::Sidebar);
    sidebar_stage(app, dt);
    stage(TickStage::Keyboard);
    keyboard_stage(app, dt);
    stage(TickStage::Attract);
    // Nobody leaves a menu open to watch attract mode: under one the idle
    // time stays at zero, so the full timeout follows its closing.
    if (!overlay_shown(app)) attract_stage(app, dt, selected_before);
    else stop_attract(app);
    stage(TickStage::Selection);
    selection_stage(app, selected_before);
    stage(TickStage::Transition);
    transition_stage(app, dt);
    stage(TickStage::Music);
    if (app.audio) app.audio->update_music_fade(dt);
    stage(TickStage::BackglassProgram);
    backglass_program_stage(app);
    stage(TickStage::AssetArrivalsAgain);
    process_asset_arrivals(app);
    stage(TickStage::ThemeTick);
    if (app.event_loop_active && !overlay_shown(app) && !app.game_running && app.theme) app.theme->tick_theme(dt);
    stage(TickStage::RendererClock);
    if (app.renderer) app.renderer->ripple_time = vlm_renderer::advance_ripple_clock(app.renderer->ripple_time, dt);
    stage(TickStage::SpecialArt);
    special_art_stage(app, dt);
    stage(TickStage::FrameUploads);
    upload_frame_pictures(app);
}

}  // namespace vlm_vizodu
