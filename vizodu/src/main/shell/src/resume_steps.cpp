// Start-up wheel choice and the settings brought back at start-up.
#include "vizodu/src/main/shell/resume_steps.h"

#include <algorithm>
#include <string>

#include "common/log.h"
#include "vizodu/src/main/shell/app.h"

namespace vlm_vizodu {

namespace {

using vlm::log::debug;
using vlm::log::info;
using vlm::log::warn;

// Scans in list order with an exact, case-sensitive match, so the first of two equal names wins.
// The result is a position in app.systems, nullopt when the name is absent.
std::optional<std::size_t> system_index(const App& app, const std::string& name) {
    for (std::size_t i = 0; i < app.systems.size(); ++i)
        if (app.systems[i].name == name) return i;
    return std::nullopt;
}

}  // namespace

// app.systems must be filled before this runs, or a saved system counts as missing. Values in the
// state database win over the configuration, and the outcome goes to both app and config so that
// the two agree on the mode.
void choose_startup_wheel(App& app) {
    auto& c = app.config;
    app.remember_position = c.vlm_remember_position;
    app.transitions_enabled = c.vlm_transitions_enabled && !c.cabinet_virtual_pinball;
    app.video_mode = c.vlm_video_mode;

    std::optional<std::string> stored_single, stored_system;
    if (app.state_db) {
        stored_single = app.state_db->get("mode_single");
        stored_system = app.state_db->get("mode_single_system");
    }
    // Any stored value but "1" means off, even when the configuration says on; the configuration
    // decides only when nothing is stored.
    const bool single = stored_single ? *stored_single == "1" : c.mode_single;
    const std::string system = stored_system && !stored_system->empty() ? *stored_system : c.mode_single_system;
    app.mode_single = single;
    if (single) {
        // With no name saved there is nothing to look up: Simple mode stays on, but the jump below
        // is skipped and the system stack is left as it was.
        const auto index = system.empty() ? std::nullopt : system_index(app, system);
        if (!system.empty() && !index) {
            // Several systems from now on, stored so that later starts
            // neither warn again nor look for the system; choosing Simple
            // mode again brings it back.
            warn(kLogTarget, "Modo Simple: sistema guardado no encontrado, ignorando", {{"system", system}});
            app.mode_single = false;
            c.mode_single = false;
            if (app.state_db) (void)app.state_db->set("mode_single", "0");
        } else {
            c.mode_single = true;
            c.mode_single_system = system;
        }
        if (index) {
            info(kLogTarget, "Modo Simple: saltando Main Menu al arranque", {{"system", system}});
            // Main Menu stays at the bottom of the stack, beneath the system shown.
            app.system_stack = {{std::string(kMainMenu), 0}, {system, 0}};
            app.current_system = system;
            app.wheel_filter = WheelFilter{};
            if (app.asset_loader) {
                auto released = app.asset_loader->set_context(system, false);
                if (app.renderer) app.renderer->free_textures(released);
            }
        }
    } else {
        c.mode_single = false;
        c.mode_single_system = system;
    }
    // Reads app.mode_single rather than the local flag, so a start that just fell back from Simple
    // mode still gets its remembered position.
    if (!app.remember_position || app.mode_single || !app.state_db) return;
    const auto last = app.state_db->get("vizodu:last_system");
    if (!last || last->empty() || *last == kMainMenu) return;
    // A last system no longer in the list leaves the stored index untouched. Otherwise only the
    // database entry changes, not the wheel: a system at position 7 stores "7" for the Main Menu.
    if (auto i = system_index(app, *last)) {
        info(kLogTarget, "remember_position: posicionando rueda principal en último sistema",
             {{"system", *last}, {"sys_idx", *i}});
        (void)app.state_db->set(std::string("wheel_idx:") + std::string(kMainMenu), std::to_string(*i));
    }
}

// Keeps the wait between 5 seconds and an hour: 0 becomes 5, 90 stays 90, 9999 becomes 3600.
std::uint32_t restored_attract_timeout(std::uint32_t seconds) { return std::clamp<std::uint32_t>(seconds, 5, 3600); }

void apply_crt_settings(App& app) {
    if (!app.renderer) return;
    auto& crt = app.renderer->crt;
    crt.intensity = 0.85f;
    crt.scanline_strength = 0.7f;
    crt.curvature = 0.04f;
    crt.mask_strength = 0.25f;
    crt.vignette_strength = 0.7f;
    // Both flags come from app, where restore_view_settings puts them; run before it, this passes
    // on and logs the earlier values.
    crt.crt_active = app.crt_enabled;
    crt.flat_mode = app.crt_scanline_only;
    info(kLogTarget, "CRT effect config loaded", {{"enabled", app.crt_enabled}});
}

void restore_view_settings(App& app) {
    const auto& c = app.config;
    app.wheel_view = wheel_view_code(c.vlm_wheel_view);
    debug(kLogTarget, "wheel_view restaurado", {{"view", c.vlm_wheel_view}});

    app.sound_mode = sound_mode_code(c.vlm_sound_mode);
    if (app.audio) {
        // Mode 0 turns on all three sounds, 1 none, 2 music and click, 3 music and random wheel. A
        // code above 3 leaves music alone.
        app.audio->set_music_enabled(app.sound_mode != 1);
        app.audio->wheel_click_enabled = app.sound_mode == 0 || app.sound_mode == 2;
        app.audio->random_wheel_enabled = app.sound_mode == 0 || app.sound_mode == 3;
    }
    debug(kLogTarget, "sound_mode restaurado", {{"mode", unsigned(app.sound_mode)}});

    app.crt_enabled = c.vlm_crt_enabled;
    // Any other text, misspelt or empty, selects the mode that is not flat.
    app.crt_scanline_only = c.vlm_crt_mode == "scanline_only";
    debug(kLogTarget, "CRT restaurado", {{"enabled", app.crt_enabled}, {"mode", app.crt_scanline_only ? 1 : 0}});
    if (app.renderer) {
        app.renderer->crt.crt_active = app.crt_enabled;
        app.renderer->crt.flat_mode = app.crt_scanline_only;
    }

    const std::uint32_t timeout = restored_attract_timeout(c.vlm_attract_timeout_secs);
    app.attract_enabled = c.vlm_attract_mode_enabled;
    app.attract_timeout_secs = static_cast<float>(timeout);
    // The current timeout and the delay both start from the clamped value, so a configured 2 gives
    // 5.0 in all three fields.
    app.attract_timeout_current = app.attract_timeout_secs;
    app.attract_delay = app.attract_timeout_current;
    app.attract_random_time = c.vlm_attract_random_time;
    app.attract_next_system = c.vlm_attract_next_system;
    app.attract_random_system = c.vlm_attract_random_system;
    debug(kLogTarget, "attract restaurado",
          {{"enabled", app.attract_enabled}, {"timeout", timeout}, {"rand_t", app.attract_random_time},
           {"next", app.attract_next_system}, {"rnd_sys", app.attract_random_system}});

    app.show_game_info = c.vlm_show_game_info;
    app.show_game_count = c.vlm_show_game_count;
    // Same rule as in choose_startup_wheel; change both together, since this later assignment
    // would replace the other.
    app.transitions_enabled = c.vlm_transitions_enabled && !c.cabinet_virtual_pinball;
    debug(kLogTarget, "modo simple restaurado", {{"mode_single", c.mode_single}, {"system", c.mode_single_system}});
}

void finish_resume(App& app) {
    // redraw_main measures its first frame from here, so the time spent starting up is not counted
    // in it.
    app.last_frame_at = Clock::now();
    info(kLogTarget, "Engine ready — F1: debug overlay, F11: fullscreen, Esc: salir");
    warn("vlm_user", "Interfaz lista");
    // While an intro plays the lock is left as it is.
    if (!app.intro_playing) {
        app.input_locked = false;
        warn(kLogTarget, "[input] input global desbloqueado — sin intro activo");
    }
}

// True tells window_event to drop a main window resize. No timer ends the guard: an expired
// deadline is noticed only at the next call, which clears both fields and lets that resize
// through.
bool backglass_resize_guard(App& app) {
    if (!app.backglass_waiting_focus) return false;
    // Without a deadline the guard holds until the backglass window gains focus.
    if (app.backglass_guard_until && Clock::now() >= *app.backglass_guard_until) {
        app.backglass_waiting_focus = false;
        app.backglass_guard_until.reset();
        return false;
    }
    return true;
}

}  // namespace vlm_vizodu
