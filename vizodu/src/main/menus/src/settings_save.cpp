/*
 * Copies the live settings from the app into its config record and writes that record to the
 * settings file in the executable's folder. On the way the numeric view and sound modes become
 * words and the timeout becomes whole seconds. A save first needs the folder, then a successful
 * write; if either fails it logs a warning and returns, with the config record already updated in
 * memory.
 */
#include "vizodu/src/main/menus/settings_save.h"

#include <cmath>

#include "common/log.h"

namespace vlm_vizodu {

namespace fs = std::filesystem;
using vlm::log::debug;
using vlm::log::warn;
using vlm_core::velmora::SaveStage;

std::string_view wheel_view_text(std::uint8_t view) {
    return view == 0 ? "normal" : view == 1 ? "vertical" : "horizontal";
}

namespace {

std::string_view sound_mode_text(std::uint8_t mode) {
    switch (mode) {
        case 1: return "none";
        case 2: return "click_only";
        case 3: return "wheel_only";
        default: return "all";
    }
}

}  // namespace

// Converting a float outside the unsigned range is undefined, so NaN and values at or below zero
// give 0 and large ones saturate. 4294967040 is the largest float below 2^32. In between the
// fraction is dropped: 90.9 gives 90.
std::uint32_t attract_timeout_for_file(float seconds) {
    if (std::isnan(seconds) || seconds <= 0.0f) return 0;
    if (seconds >= 4294967040.0f) return 4294967295u;
    return static_cast<std::uint32_t>(seconds);
}

void copy_settings_into_config(App& app) {
    auto& c = app.config;
    c.vlm_width = app.window_size[0];
    c.vlm_height = app.window_size[1];
    c.vlm_fullscreen = app.fullscreen;
    c.vlm_sound_volume = app.sound_volume;
    c.vlm_wheel_view = wheel_view_text(app.wheel_view);
    c.vlm_attract_mode_enabled = app.attract_enabled;
    c.vlm_attract_timeout_secs = attract_timeout_for_file(app.attract_timeout_secs);
    c.vlm_attract_random_time = app.attract_random_time;
    c.vlm_attract_next_system = app.attract_next_system;
    c.vlm_attract_random_system = app.attract_random_system;
    c.vlm_sound_mode = sound_mode_text(app.sound_mode);
    c.vlm_crt_enabled = app.crt_enabled;
    c.vlm_crt_mode = app.crt_scanline_only ? "scanline_only" : "full";
    c.vlm_show_game_info = app.show_game_info;
    c.vlm_show_game_count = app.show_game_count;
    c.vlm_remember_position = app.remember_position;
    c.vlm_transitions_enabled = app.transitions_enabled;
    c.vlm_video_mode = app.video_mode;
}

void save_velmora_settings(App& app) {
    copy_settings_into_config(app);

    const auto& locator = app.services.executable ? *app.services.executable
                                                  : vlm::platform::system_executable_locator();
    auto exe = locator.executable_path();
    // The last test catches a root path, which is its own parent and so names no file.
    if (!exe || !exe->has_parent_path() || exe->parent_path() == *exe) {
        warn(kLogTarget, "save_velmora_settings: no se pudo resolver path");
        return;
    }
    const fs::path folder = exe->parent_path();

    // Only the written text is relative; the record keeps its own values.
    auto saved = vlm_core::velmora::save_velmora_config(folder, app.config, &app.config_read);
    if (!saved) {
        const auto& e = saved.error();
        const char* message = e.stage == SaveStage::build_text ? "save_velmora_settings: serialización fallida"
                              : e.stage == SaveStage::rename   ? "save_velmora_settings: rename falló"
                                                               : "save_velmora_settings: write tmp falló";
        warn(kLogTarget, message, {{"error", e.chain()}});
        return;
    }
    // Only a successful write moves this record on; after a failure it keeps its previous content,
    // while app.config already holds the new values.
    app.config_read = app.config;
    debug(kLogTarget, "velmora.json actualizado con settings de HyperSpin");
}

}  // namespace vlm_vizodu
