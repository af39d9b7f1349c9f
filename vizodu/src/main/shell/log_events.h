#pragma once
// The log lines of the cabinet's window-event handler and its layers: one
// emitter per event, each with its fixed level, message and fields in
// order. An emitter whose level the installed log lets through builds its
// fields; otherwise it costs one check. Texts go out quoted, keys as
// Named(…), Character("…"), Unidentified or Dead.
#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>

#include "vizodu/core/keys.h"

namespace vlm_vizodu::log_events {

using vlm_core::keys::KeyEvent;

// The text form of values as the events write them.
std::string key_text(const KeyEvent& event);
std::string key_code_text(std::uint8_t code);  // an SDL scan code

// ---- backglass window
void backglass_focus(bool focused);
void backglass_focus_ends_spurious_resizes();
void backglass_key_dropped(const KeyEvent& event);
void backglass_device_lost();
void backglass_present_error(const std::string& error);
void backglass_first_present(bool has_tex);

// ---- focus of the main window
void main_focus_gained(std::uint32_t window_id);
void guard_on_focus(std::uint64_t press_generation, std::uint64_t guard_generation);
void focus_regained_resuming();
void focus_regained_paused();
void main_focus_lost(std::uint32_t window_id);
void focus_lost_during_backglass_init();
void focus_lost_pausing();

// ---- size and redraw of the main window
void main_resized(std::uint32_t w, std::uint32_t h);
void spurious_resize_ignored(std::uint32_t w, std::uint32_t h);
void device_lost_exit();
void frame_slow(std::uint64_t frame_ms, std::uint64_t frame, std::uint32_t total_slow, const std::string& system);
void frame_very_slow(std::uint64_t frame_ms, std::uint64_t frame);

// Counts a frame of `frame_ms` whole milliseconds: above 100 ms it is slow
// and raises `slow_frames`; the 1st, 31st, 61st … slow frame writes the
// LENTO line, every frame above 500 ms the MUY LENTO line.
void report_frame_time(std::atomic<std::uint32_t>& slow_frames, std::uint64_t frame_ms, std::uint64_t frame,
                       const std::string& system);
// The process-wide count of slow frames.
std::atomic<std::uint32_t>& slow_frame_count();

// ---- settings menu
void settings_opened();
void settings_closed();
void attract_timeout_confirmed(std::uint32_t timeout_secs);
void attract_timeout_cancelled();
void attract_mode_cycle(bool enabled, bool next, bool random);
void wheel_view_changed(std::uint8_t view);  // 0 normal, 1 vertical, else horizontal
void sound_mode_rotated(std::uint8_t mode);  // 0 all, 1 none, 2 click only, 3 wheel only
void transitions_toggled(bool enabled);
void video_mode_toggled(bool enabled);
void crt_rotated(bool enabled, bool scanline_only);
void show_game_info_toggled(bool enabled);
void show_game_count_toggled(bool enabled);
void remember_position_toggled(bool enabled);

// ---- sidebar and its dialogs
void sidebar_opened();
void sidebar_closed();
void key_blocked_by_sidebar(const KeyEvent& event);
void keyboard_opened_for_search();
void keyboard_opened_for_global_search();
void genres_pending();
void recent_wheel_building();
void favourite_db_open_failed(const std::string& error);
void favourite_write_failed(std::int64_t id, const std::string& error);
void favourite_added(std::int64_t id);
void favourite_removed(std::int64_t id);
void system_picker_opened();
void single_mode_chosen(const std::string& system);
void system_picker_cancelled();
void single_mode_off();
void about_opened();
void about_closed();
void exit_from_sidebar();

// ---- on-screen keyboard
void keyboard_char_added(const std::string& query);
void keyboard_digit_added(const std::string& query);
void keyboard_closed_by_escape();

// ---- wheel keys and the launch guard
void key_input(const KeyEvent& event, const std::string& key_up, const std::string& key_down,
               const std::string& key_start, const std::string& key_exit);
void keyboard_snapshot_captured();
void keyboard_nav(float pointer_anim_t, float wheel_alpha);
void guard_held_at_start(std::uint8_t code, std::uint64_t guard_generation);
void guard_spurious(std::uint8_t code, std::uint64_t guard_generation);
void guard_press_generation(std::uint64_t press_generation, std::uint64_t guard_generation);
void guard_released(std::uint8_t code);
void filter_favourites(bool only_favorites);
void filter_clones(bool hide_clones);
void filter_adult(bool hide_adult);
void previous_system(const std::string& from, const std::string& to);
void next_system(const std::string& from, const std::string& to);
void pinball_prev_letter();
void pinball_next_letter();

// ---- debug key
void f1_variant(std::string_view variant);
void f1_no_variant();

// ---- desktop program
void launching_desktop(const std::string& path);
void desktop_start_failed(const std::string& path, const std::string& error);

// ---- frame update: background lists and the theme's answer
void favourites_snapshot_saved(const std::string& system, std::uint64_t snap_idx, bool global);
void local_search_reloaded(const std::string& system, std::uint64_t count, std::uint64_t restore_idx);
void theme_transition_already_started();
void theme_fullscreen_fallback(const std::string& game);
void bg_video_write_failed(const std::string& error);
void bg_video_started(const std::string& path);
void bg_video_player_failed(const std::string& error);
void theme_external_artwork(const std::string& game, const std::string& system, const std::string& needed);
void theme_deferred_video(const std::string& game, const std::string& system, const std::string& parent,
                          bool has_theme);
void theme_applied(const std::string& game);

}  // namespace vlm_vizodu::log_events
