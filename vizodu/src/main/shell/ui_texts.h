#pragma once
// The cabinet's interface texts: one fixed record per language (0 Spanish,
// 1 English, 2 Portuguese, 3 German, 4 French, 5 Italian) with every word
// the menus, panels, notices and hints show, and the on-screen keyboard's
// letter grid. "{c}" and "{go}" stand for the start key's name, "{x}" for
// the exit key's, "{n}" for a number.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "vizodu/renderer/frame_stats.h"

namespace vlm_vizodu {

struct VizoduTexts {
    std::string_view language_name;  // "Es", "En", …

    // Side menu and on-screen keyboard.
    std::string_view search, type_to_search, global_search, key_delete, key_space, key_search, key_clear,
        keyboard_title, keyboard_title_global, field_placeholder, field_placeholder_global, sidebar_search,
        sidebar_global_search, favourites, history, recent, exit, jump_to, genres, global_favourites, add_favourite,
        remove_favourite;
    // Settings menu.
    std::string_view views, view_normal, view_vertical, view_horizontal, attract_mode, on, off, idle, minutes,
        seconds, attract_timeout_title, attract_timeout_hint, customise, idle_timeout, random_delay, skip_to_item,
        next, random, attract_next, attract_random, editing_title, editing_footer, browsing_footer, sounds,
        transitions, sound_all, sound_off, sound_click_only, sound_wheel_only, crt_filter, crt_full,
        crt_scanline_only, mode, mode_single, mode_multiple, mode_virtual_pinball, settings, settings_title,
        section_attract, section_media, section_general, title_information, system_game_count, remember_position,
        replace_themes_with_videos, game_count;
    // About, pickers, start-up and notices.
    std::string_view about, tagline, picker_footer, based_on, no_databases_title, create_or_import,
        place_in_databases, no_results, no_titles_anywhere, loading, searching, too_few_letters, press_to_play,
        game_running, launcher_missing, launcher_error, history_title, no_plays, database_error, error,
        letter_hint, exit_question, power_off_question, yes, no;

    // The keyboard's letter grid: three rows of ten cells, the used cells
    // first (an empty text is a blank cell), with each row's count.
    std::array<std::array<std::string_view, 10>, 3> letters;
    std::array<std::uint8_t, 3> letter_counts;

    // The notice of a change that could not be saved.
    std::string_view write_failed;
    // The side menu's title and the mark of its rows that only act inside a
    // system; the debug overlay's words.
    std::string_view menu_title, only_in_system;
    vlm_renderer::OverlayTexts overlay;
    // The mark of the wheel filters the "f", "c" and "a" keys switch on.
    std::string_view filter_favourites, filter_no_clones, filter_no_adult;
    // Beside a greyed settings row: the row whose value makes it do
    // nothing ("{label}") and that value ("{value}").
    std::string_view dimmed_because;
    // In place of an empty wheel: the system's database holds no games, or
    // it cannot be read.
    std::string_view system_no_games, system_unreadable;
    // The same notice by what kept the change from being saved (a disk
    // that takes no changes is `write_failed`): a full disk, a database
    // file that is gone, another program holding the database, a damaged
    // file, a game no longer in its database, anything else.
    std::string_view write_failed_disk_full, write_failed_file_missing, write_failed_busy, write_failed_damaged,
        write_failed_game_gone, write_failed_other;
};

// The record of a language number; anything above 5 reads as Spanish.
const VizoduTexts& texts_for(std::uint8_t language);

// Every "{c}" replaced by the start key's name, then every "{x}" by the
// exit key's (plain replacement, left to right, no overlap).
std::string fill_key_placeholders(std::string_view text, std::string_view start, std::string_view exit);
// Every occurrence of `from` replaced by `to`.
std::string replace_all(std::string_view text, std::string_view from, std::string_view to);

}  // namespace vlm_vizodu
